/*
 * Runs real dialogs on the test's own thread and checks what callers of the dialog functions rely
 * on: creation and layout, modal results, the quit request, timers, calls from another thread,
 * failures and default keys. Templates are built in memory by Item and PageTemplate, and most
 * dialogs end through RecordingDialog, which turns a command's identifier into the dialog's
 * result. Dialog procedures are plain function pointers, so the lambdas capture nothing and share
 * state through gLog or static variables. Modal tests must post a message or start a timer during
 * WM_INITDIALOG, or have a worker send one, because DialogBoxIndirectParam blocks until something
 * ends the dialog.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/last_error.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/resources_host.h"

namespace ce {
namespace {

DialogItemTemplate Item(NameOrOrdinal cls, std::u16string title, std::uint16_t id, std::int16_t x, std::int16_t y,
                        std::int16_t cx, std::int16_t cy, std::uint32_t style = WS_VISIBLE | WS_TABSTOP) {
  DialogItemTemplate it;
  // WS_CHILD is added here, so a caller passing its own style cannot leave it out.
  it.style = style | WS_CHILD;
  it.x = x, it.y = y, it.cx = cx, it.cy = cy;
  it.id = id;
  it.windowClass = std::move(cls);
  it.title = NameOrOrdinal{false, 0, std::move(title)};
  return it;
}

// A page-like template: 8-point Tahoma, a button, an edit field and a progress bar.
std::vector<std::uint8_t> PageTemplate() {
  DialogTemplate t;
  // Contains the DS_SETFONT bit 0x40; without it WriteDialogTemplate would leave out the font set
  // below, whatever hasFont says.
  t.style = 0x80c800c0;
  t.cx = 156;
  t.cy = 177;
  t.title = u"UVO BackUp";
  t.hasFont = true;
  t.pointSize = 8;
  t.fontFace = u"Tahoma";
  // The button comes first on purpose for the focus check, which expects the first tab stop to be
  // control 1028.
  t.items = {Item(ResourceOrdinal(kButtonClass), u"Next ->", 1028, 107, 100, 43, 13),
             Item(ResourceOrdinal(kEditClass), u"", 1001, 8, 53, 132, 12),
             Item(ResourceName(u"msctls_progress32"), u"", 1006, 5, 80, 140, 8)};
  return WriteDialogTemplate(t);
}

struct Log {
  std::vector<std::uint32_t> messages;
  LPARAM initParam = 0;
  int timerTicks = 0;
};
// Shared by the procedures and the tests; SetUp clears it before each test.
Log gLog;

// Ends the dialog with the command's identifier; records the protocol.
std::intptr_t RecordingDialog(WindowHandle dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Other messages stay out of the log, so a test can compare the whole list with an exact
  // sequence.
  if (message == WM_INITDIALOG || message == WM_COMMAND || message == WM_TIMER || message >= WM_USER)
    gLog.messages.push_back(message);
  switch (message) {
    case WM_INITDIALOG: gLog.initParam = lParam; return 1;
    // The command's identifier becomes the dialog's result, so a posted WM_COMMAND with 1027 makes
    // the modal call return 1027.
    case WM_COMMAND: EndDialog(dialog, LOWORD(wParam)); return 1;
    default: return 0;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A quit request outlives the dialogs it ends and would make later modal dialogs return 0 at
    // once, so the queue is reset both before and after a test.
    host::ResetThreadQueue();
    gLog = Log{};
  }
  void TearDown() override { host::ResetThreadQueue(); }
};

TEST_F(DialogTest, InitParameterArrivesAndControlsSitAtTheirPixelPlaces) {
  WindowHandle dialog = CreateDialogIndirectParam({}, PageTemplate(), {}, RecordingDialog, 0x1234);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(gLog.initParam, 0x1234);
  EXPECT_EQ(GetWindowText(dialog), u"UVO BackUp");
  EXPECT_EQ(GetDlgItemText(dialog, 1028), u"Next ->");
  EXPECT_EQ(GetClassName(GetDlgItem(dialog, 1006)), u"msctls_progress32");

  // Dialog units scale by the font's base units: x * bx / 4, y * by / 8.
  Rect unit{0, 0, 4, 8};
  // Mapping a rectangle of 4 by 8 units cancels the divisors, so its right and bottom edges are
  // the base units themselves.
  ASSERT_TRUE(MapDialogRect(dialog, &unit));
  int bx = unit.right, by = unit.bottom;
  EXPECT_EQ(bx, 6) << "8-point Tahoma has base units of 6 x 13 on the device";
  EXPECT_EQ(by, 13);
  Rect button, page;
  GetWindowRect(GetDlgItem(dialog, 1028), &button);
  GetWindowRect(dialog, &page);
  // Adding half the divisor rounds to nearest: 107 * 6 / 4 is 160.5 and gives 161, and the top 100
  // * 13 / 8 is 162.5 and gives 163.
  EXPECT_EQ(button.left - page.left, (107 * bx + 2) / 4);
  EXPECT_EQ(button.top - page.top, (100 * by + 4) / 8);
  EXPECT_EQ(button.Width(), (43 * bx + 2) / 4);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1028)) << "an answer of TRUE focuses the first tab stop";
  EXPECT_NE(SendMessage(GetDlgItem(dialog, 1028), WM_GETFONT, 0, 0), 0) << "controls get the dialog's font";
  DestroyWindow(dialog);
}

TEST_F(DialogTest, ModalDialogReturnsTheEndResultAndReenablesItsOwner) {
  static WindowHandle owner;
  owner = CreateDialogIndirectParam({}, PageTemplate(), {}, RecordingDialog, 0);
  static bool ownerDisabledDuringModal = false;
  auto proc = [](WindowHandle d, std::uint32_t m, WPARAM w, LPARAM l) -> std::intptr_t {
    if (m == WM_INITDIALOG) {
      ownerDisabledDuringModal = !IsWindowEnabled(owner);
      // Posted rather than sent, so the command waits in the queue until the modal loop runs and
      // the dialog ends from inside that loop.
      PostMessage(d, WM_COMMAND, 1027, 0);
    }
    return RecordingDialog(d, m, w, l);
  };
  EXPECT_EQ(DialogBoxIndirectParam({}, PageTemplate(), owner, proc, 0), 1027);
  EXPECT_TRUE(ownerDisabledDuringModal);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(DialogTest, QuitRequestEndsNestedModalDialogsAndStaysPending) {
  static int depth = 0;
  static std::vector<std::intptr_t> results;
  // Statics keep their values if the test is repeated in one process, so both are reset here.
  depth = 0;
  results.clear();
  // Each dialog opens the next from its first posted message; the innermost posts the quit request.
  auto proc = [](WindowHandle d, std::uint32_t m, WPARAM, LPARAM) -> std::intptr_t {
    if (m == WM_INITDIALOG) {
      PostMessage(d, WM_USER + 1, 0, 0);
      return 1;
    }
    if (m == WM_USER + 1) {
      // Depth reaches 1 in the outer dialog and 2 in the second, which each open another; the
      // third makes it 3 and posts the quit request.
      if (++depth < 3) {
        // The lambda cannot name itself in its own initialiser, so it reads its address back from
        // the window.
        auto self = reinterpret_cast<DialogProc>(GetWindowLong(d, DWL_DLGPROC));
        results.push_back(DialogBoxIndirectParam({}, PageTemplate(), d, self, 0));  // ended by the request
        results.push_back(DialogBoxIndirectParam({}, PageTemplate(), d, RecordingDialog, 0));  // ends at once
      } else {
        PostQuitMessage(0);
      }
      return 1;
    }
    return 0;
  };
  std::intptr_t outer = DialogBoxIndirectParam({}, PageTemplate(), {}, proc, 0);
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(depth, 3);
  // The two outer levels add two results each: one from the nested dialog that the request ended
  // and one from the dialog opened afterwards.
  EXPECT_EQ(results, (std::vector<std::intptr_t>{0, 0, 0, 0}));
  EXPECT_TRUE(IsQuitPending());
  // A dialog opened after the request still initialises, then ends at once.
  gLog = Log{};
  EXPECT_EQ(DialogBoxIndirectParam({}, PageTemplate(), {}, RecordingDialog, 7), 0);
  EXPECT_EQ(gLog.messages, std::vector<std::uint32_t>{WM_INITDIALOG});
  EXPECT_TRUE(IsQuitPending());
  EXPECT_TRUE(TopLevelWindows().empty()) << "every dialog was destroyed";
}

TEST_F(DialogTest, TimersReachTheDialogProcedure) {
  auto proc = [](WindowHandle d, std::uint32_t m, WPARAM w, LPARAM) -> std::intptr_t {
    // With no callback given, the ticks arrive as WM_TIMER messages, with the timer's id 1 in
    // wParam.
    if (m == WM_INITDIALOG) SetTimer(d, 1, 5, nullptr);
    // The id is tested before the increment, so only ticks of this timer count; the third one ends
    // the dialog.
    if (m == WM_TIMER && w == 1 && ++gLog.timerTicks == 3) {
      KillTimer(d, 1);
      EndDialog(d, 42);
    }
    return m == WM_INITDIALOG;
  };
  EXPECT_EQ(DialogBoxIndirectParam({}, PageTemplate(), {}, proc, 0), 42);
  EXPECT_EQ(gLog.timerTicks, 3);
}

// A worker thread sends a command to the running modal dialog and waits until
// the dialog's own thread has handled it, as the progress dialogs' workers do.
TEST_F(DialogTest, WorkerSendsCommandToModalDialog) {
  // Written by the dialog's thread and used across threads, hence atomic.
  static std::atomic<std::thread::id> handledOn;
  static std::atomic<WindowHandle> dialogWindow;
  auto proc = [](WindowHandle d, std::uint32_t m, WPARAM w, LPARAM) -> std::intptr_t {
    if (m == WM_INITDIALOG) dialogWindow = d;
    if (m == WM_COMMAND && LOWORD(w) == 1025) {
      handledOn = std::this_thread::get_id();
      SendMessage(GetDlgItem(d, 1006), PBM_SETPOS, 92, 0);
      EndDialog(d, 1025);
      // Set after EndDialog, so the window still has to exist until the procedure returns. The 5
      // answers the sender, while 1025 is what the modal call returns.
      SetWindowLong(d, DWL_MSGRESULT, 5);
      return 1;
    }
    return 0;
  };
  // Cleared before the worker starts, or a handle left by an earlier run would end its wait too
  // soon.
  dialogWindow = WindowHandle{};
  std::atomic<LRESULT> answer{-1};
  // Started before the dialog because the modal call below blocks this thread; the worker spins
  // until WM_INITDIALOG publishes the handle.
  std::thread worker([&] {
    while (!dialogWindow.load()) std::this_thread::yield();
    answer = SendMessage(dialogWindow.load(), WM_COMMAND, 1025, 0);
  });
  EXPECT_EQ(DialogBoxIndirectParam({}, PageTemplate(), {}, proc, 0), 1025);
  // The modal call can return before the worker has stored its answer, so the join must come
  // before answer is read.
  worker.join();
  EXPECT_EQ(handledOn.load(), std::this_thread::get_id());
  EXPECT_EQ(answer.load(), 5) << "a handled message answers the DWL_MSGRESULT slot";
}

TEST_F(DialogTest, TemplatesThatCannotBeCreatedGiveMinusOneAndALastError) {
  DialogTemplate unknown;
  unknown.items = {Item(ResourceName(u"NoSuchControl"), u"", 1, 0, 0, 10, 10)};
  std::vector<std::uint8_t> truncated = PageTemplate();
  // Removes the last item's size word and half of its empty title, so the parser runs out of bytes
  // inside that item.
  truncated.resize(truncated.size() - 3);
  ModuleHandle empty = host::ModuleFromBytes({});
  struct Case {
    const char* what;
    std::function<std::intptr_t()> open;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"damaged template", [&] { return DialogBoxIndirectParam({}, truncated, {}, RecordingDialog, 0); },
       ERROR_INVALID_DATA},
      {"unknown control class",
       [&] { return DialogBoxIndirectParam({}, WriteDialogTemplate(unknown), {}, RecordingDialog, 0); },
       ERROR_CANNOT_FIND_WND_CLASS},
      {"missing template resource",
       [&] { return DialogBoxParam(empty, ResourceName(u"IDD_ENCRYPT_L"), {}, RecordingDialog, 0); },
       ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value no case expects, so an error left by the previous case cannot pass for this one's.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(c.open(), -1);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(TopLevelWindows().empty()) << "a failed dialog leaves no window behind";
  gLog.messages.clear();
}

TEST_F(DialogTest, EnterEscapeAndCloseBecomeCommands) {
  struct Case {
    std::uint32_t message;
    WPARAM wParam;
    std::intptr_t result;
  };
  // Enter gives 1 although the template has no control with that id; Escape and WM_CLOSE both give
  // 2.
  const Case cases[] = {{WM_KEYDOWN, VK_RETURN, 1}, {WM_KEYDOWN, VK_ESCAPE, 2}, {WM_CLOSE, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message * 100 + c.wParam);
    static Case current;
    // Assigned separately because a static is initialised only on the first pass of the loop.
    current = c;
    auto proc = [](WindowHandle d, std::uint32_t m, WPARAM w, LPARAM l) -> std::intptr_t {
      // Keys go to the edit field, not the dialog, so the modal loop must turn them into commands;
      // WM_CLOSE goes to the dialog itself and reaches its default handling because
      // RecordingDialog answers 0.
      if (m == WM_INITDIALOG) PostMessage(current.message == WM_CLOSE ? d : GetDlgItem(d, 1001), current.message,
                                          current.wParam, 0);
      return RecordingDialog(d, m, w, l);
    };
    EXPECT_EQ(DialogBoxIndirectParam({}, PageTemplate(), {}, proc, 0), c.result);
  }
}

}  // namespace
}  // namespace ce
