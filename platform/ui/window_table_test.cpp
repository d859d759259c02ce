/*
 * Checks the window table through the public window functions, with a temporary device supplying
 * the state database. Looking across processes needs a second program, so the last test spawns
 * this same executable, filtered down to the helper test and given the device root in an
 * environment variable. The two processes then meet only through the table, and the helper's exit
 * status tells the parent whether its checks held.
 */
#include "platform/ui/window_table.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <thread>

#include "platform/kernel/device_image.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "tests/support/device_fixture.h"

extern char** environ;

namespace ce {
namespace {

LRESULT PlainProc(WindowHandle w, std::uint32_t m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// The function-local static registers the class once per process, however many tests call this; a
// second registration of the same name would fail.
void RegisterPlain() {
  static const bool registered = RegisterWindowClass(u"TablePlain", PlainProc);
  (void)registered;
}

TEST(WindowTable, EveryDeviceHasATaskbarThatCanBeDisabled) {
  uvo::test::TempDevice device;
  WindowHandle taskbar = FindWindow(u"HHTaskBar", u"");
  ASSERT_TRUE(taskbar);
  // The remote bit shows that the handle came from the table and not from a window of this
  // process.
  EXPECT_TRUE(taskbar.value & kRemoteWindowBit);
  EXPECT_TRUE(IsWindow(taskbar));
  EXPECT_TRUE(IsWindowEnabled(taskbar));
  // EnableWindow answers whether the window was disabled before the call: false here, then true
  // when it is enabled again.
  EXPECT_FALSE(EnableWindow(taskbar, false));
  EXPECT_FALSE(IsWindowEnabled(taskbar));
  EXPECT_TRUE(EnableWindow(taskbar, true));
  EXPECT_TRUE(IsWindowEnabled(taskbar));
}

TEST(WindowTable, WithoutADeviceOnlyThisProgramsWindowsAreFound) {
  ASSERT_FALSE(host::IsDeviceAttached());
  EXPECT_FALSE(FindWindow(u"HHTaskBar", u""));
}

// Searching for the new caption covers two steps at once: the row must have been added, and
// SetWindowText must have updated it.
TEST(WindowTable, ThisProgramsWindowsAreEnteredWhileTheyExist) {
  uvo::test::TempDevice device;
  RegisterPlain();
  WindowHandle w = CreateWindowEx(0, u"TablePlain", u"Before", 0, 0, 0, 10, 10, {}, 0);
  SetWindowText(w, u"After");
  // Starts at -1 so that a database call that never runs the lambda cannot pass for a real count.
  int rows = -1;
  auto count = [&] {
    host::WithStateDatabase([&](sqlite3* db) {
      sqlite3_stmt* st;
      sqlite3_prepare_v2(db, "SELECT count(*) FROM windows WHERE caption = 'After'", -1, &st, nullptr);
      sqlite3_step(st);
      rows = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
      return true;
    });
    return rows;
  };
  EXPECT_EQ(count(), 1);
  DestroyWindow(w);
  EXPECT_EQ(count(), 0);
}

// The first program, started by the test below as a second host process: it
// shows its main window and a window above it, and waits to be brought forward.
TEST(WindowTable, FirstProgramHelper) {
  // The variable both carries the device root and marks the spawned process; an ordinary test run
  // lacks it and skips.
  const char* root = std::getenv("UVO_UI_FIRST_PROGRAM");
  if (!root) GTEST_SKIP() << "runs only as the first program of BringsAnotherProgramsWindowForward";
  std::string error;
  ASSERT_TRUE(host::AttachDevice(root, &error)) << error;
  RegisterPlain();
  // Made first: the test looks for it once it has found the main window.
  ASSERT_TRUE(RegisterWindowClass(u"Fenêtre_Δ", PlainProc));
  CreateWindowEx(0, u"Fenêtre_Δ", u"Sauvegarde Été", 0, 0, 0, 10, 10, {}, 0);
  WindowHandle main = CreateWindowEx(0, u"TablePlain", u"UVO  BackUp", WS_VISIBLE, 0, 0, 10, 10, {}, 0);
  // Created last, this window covers the main one, so the main window can reach the foreground
  // only by being brought there.
  CreateWindowEx(0, u"TablePlain", u"Other", WS_VISIBLE, 0, 0, 10, 10, {}, 0);
  ASSERT_NE(GetForegroundWindow(), main);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (GetForegroundWindow() != main) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // Gives GetMessage something to return, so the loop comes back to its deadline check even when
    // no other message arrives.
    PostMessage({}, WM_NULL, 0, 0);
    MSG msg;
    GetMessage(&msg, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(WindowTable, BringsAnotherProgramsWindowForward) {
  uvo::test::TempDevice device;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=WindowTable.FirstProgramHelper";
  std::string env = "UVO_UI_FIRST_PROGRAM=" + device.root().string();
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  // The child gets this single variable and inherits nothing else from the environment.
  std::vector<char*> envp = {env.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  WindowHandle found;
  // The child needs time to start and enter its windows, so the lookup is retried for up to 20
  // seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(found = FindWindow(u"", u"UVO  BackUp")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(found);
  EXPECT_EQ(GetWindowText(found), u"UVO  BackUp");
  // No retry is needed: the helper creates this window before the one already found.
  WindowHandle other = FindWindow(u"FENÊTRE_δ", u"sauvegarde ÉTÉ");
  EXPECT_TRUE(other) << "classes and captions in the table fold as file names do";
  EXPECT_EQ(GetWindowText(other), u"Sauvegarde Été");
  // The extra low bit must not matter, since the row id sits above the two lowest bits.
  EXPECT_TRUE(SetForegroundWindow(WindowHandle{found.value | 1}));
  int status = 0;
  // The helper leaves its loop once its main window is in front, so its exit also confirms the
  // request arrived.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(FindWindow(u"", u"UVO  BackUp")) << "the first program's windows left the table when it ended";
}

}  // namespace
}  // namespace ce
