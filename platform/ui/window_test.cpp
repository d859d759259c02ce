/*
 * Exercises windows within one process: attributes, texts, error codes, message order,
 * positioning, lookup and sends between threads. The fixture registers one class whose procedure
 * logs selected messages in a shared list and answers one user message with twice its wParam, so a
 * test can tell from the result whether the procedure really ran. SetUp empties that list and
 * TearDown destroys the remaining top-level windows, which keeps tests from seeing each other's
 * state. The thread tests depend on a window's messages being handled by the thread that created
 * it.
 */
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/last_error.h"
#include "platform/kernel/threads.h"
#include "platform/ui/message_queue_host.h"

namespace ce {
namespace {

// Stored as the last error before a call, so that a call which sets no error is noticed.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;

struct Seen {
  WindowHandle window;
  std::uint32_t message;
};
std::vector<Seen> gSeen;

// Logs just the messages the tests compare, leaving out others that would disturb an expected
// sequence. WM_USER + 1 returns double its wParam, for example 42 for 21.
LRESULT RecordingProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE || message == WM_DESTROY || message == WM_SIZE || message == WM_ENABLE ||
      message >= WM_USER)
    gSeen.push_back({w, message});
  if (message == WM_USER + 1) return static_cast<LRESULT>(wParam) * 2;
  return DefWindowProc(w, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because SetUp runs before each test while the class may be registered once per
    // process.
    static const bool registered = RegisterWindowClass(u"TestWindow", RecordingProc);
    ASSERT_TRUE(registered);
    host::ResetThreadQueue();
    gSeen.clear();
  }
  void TearDown() override {
    for (WindowHandle w : TopLevelWindows()) DestroyWindow(w);
  }
  // Placed at the screen origin, so a direct child's position equals its screen position.
  WindowHandle Top(std::u16string_view caption = u"Top") {
    return CreateWindowEx(0, u"TestWindow", caption, WS_VISIBLE, 0, 0, 240, 320, {}, 0);
  }
  // The class name is spelled in lower case on purpose: creation must find the class registered as
  // TestWindow.
  WindowHandle Child(WindowHandle parent, int id, int x = 10, int y = 20) {
    return CreateWindowEx(0, u"testwindow", u"child", WS_CHILD | WS_VISIBLE, x, y, 50, 14, parent, id);
  }
};

TEST_F(WindowTest, AttributesAndChildChain) {
  WindowHandle top = Top();
  ASSERT_TRUE(top);
  WindowHandle a = Child(top, 1001, 10, 20);
  WindowHandle b = Child(top, 1002, 5, 40);
  WindowHandle c = Child(b, 7, 3, 4);
  ASSERT_TRUE(a && b && c);

  // Siblings are chained in creation order, so the first child is a and the next is b.
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_FALSE(GetWindow(b, GW_HWNDNEXT));
  EXPECT_EQ(GetDlgItem(top, 1002), b);
  EXPECT_FALSE(GetDlgItem(top, 7)) << "only direct children are dialog items";
  EXPECT_EQ(GetParent(c), b);
  EXPECT_EQ(GetDlgCtrlID(a), 1001);
  // The name comes back as spelled at creation, not as registered.
  EXPECT_EQ(GetClassName(a), u"testwindow");
  EXPECT_EQ(GetWindowLong(a, GWL_STYLE), static_cast<LPARAM>(WS_CHILD | WS_VISIBLE));

  // SetWindowLong returns the value it replaces, hence 0 first and 1234 on the second call.
  EXPECT_EQ(SetWindowLong(a, GWL_USERDATA, 1234), 0);
  EXPECT_EQ(SetWindowLong(a, GWL_USERDATA, 99), 1234);
  EXPECT_EQ(GetWindowLong(a, GWL_USERDATA), 99);
  EXPECT_EQ(SetWindowLong(top, DWL_MSGRESULT, 5), 0);
  EXPECT_EQ(GetWindowLong(top, DWL_MSGRESULT), 5);

  Rect r;
  ASSERT_TRUE(GetWindowRect(c, &r));
  // Offsets add up through the parents: b at (5, 40) plus c at (3, 4) gives (8, 44), and the 50 by
  // 14 size gives the far corner (58, 58).
  EXPECT_EQ(r, (Rect{8, 44, 58, 58}));
  ASSERT_TRUE(GetClientRect(c, &r));
  EXPECT_EQ(r, (Rect{0, 0, 50, 14}));
  EXPECT_EQ(ClientToScreen(c, Point{1, 1}), (Point{9, 45}));
}

// The item is reached both by its id through the parent and by its own handle; both ways must show
// the same text.
TEST_F(WindowTest, TextsThroughMessages) {
  WindowHandle top = Top(u"UVO  BackUp");
  WindowHandle item = Child(top, 1050);
  EXPECT_EQ(GetWindowText(top), u"UVO  BackUp");
  EXPECT_TRUE(SetDlgItemText(top, 1050, u"Next ->"));
  EXPECT_EQ(GetDlgItemText(top, 1050), u"Next ->");
  EXPECT_EQ(GetWindowText(item), u"Next ->");
  EXPECT_EQ(GetWindowTextLength(item), 7);
  EXPECT_TRUE(SetWindowText(item, u""));
  EXPECT_EQ(GetWindowText(item), u"");
}

// Each lambda returns true when its call fails as expected, so one loop can check both the failure
// and its error code.
TEST_F(WindowTest, UnknownWindowsAndClassesFailWithLastError) {
  struct Case {
    const char* what;
    std::function<bool()> call;
    std::uint32_t error;
  };
  WindowHandle top = Top();
  std::vector<Case> cases = {
      {"send to a stale handle", [] { return SendMessage(WindowHandle{0x7777}, WM_USER, 0, 0) == 0; },
       ERROR_INVALID_WINDOW_HANDLE},
      {"post to a stale handle", [] { return !PostMessage(WindowHandle{0x7777}, WM_USER, 0, 0); },
       ERROR_INVALID_WINDOW_HANDLE},
      {"unknown class",
       [] { return !CreateWindowEx(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, {}, 0); }, ERROR_CANNOT_FIND_WND_CLASS},
      {"child of a stale parent",
       [] { return !CreateWindowEx(0, u"TestWindow", u"", WS_CHILD, 0, 0, 1, 1, WindowHandle{0x7777}, 1); },
       ERROR_INVALID_WINDOW_HANDLE},
      {"missing dialog item", [&] { return !GetDlgItem(top, 4242); }, ERROR_INVALID_WINDOW_HANDLE},
      {"class registered twice", [] { return !RegisterWindowClass(u"TESTWINDOW", RecordingProc); },
       ERROR_CLASS_ALREADY_EXISTS},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Reset for each case, because several share an error code and a leftover from the previous
    // one would otherwise pass.
    SetLastError(kSentinel);
    EXPECT_TRUE(cases[i].call());
    EXPECT_EQ(GetLastError(), cases[i].error);
  }
}

TEST_F(WindowTest, CreationAndDestructionMessageSequence) {
  WindowHandle top = Top();
  WindowHandle a = Child(top, 1);
  WindowHandle b = Child(a, 2);
  // Drops the messages logged during creation, leaving the list to the destruction.
  gSeen.clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<WindowHandle, std::uint32_t>> got;
  for (auto& s : gSeen) got.emplace_back(s.window, s.message);
  // A parent hears of its destruction before its children, down the whole tree. The exact
  // comparison also rules out extra logged messages.
  std::vector<std::pair<WindowHandle, std::uint32_t>> want = {{top, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(b));
}

// The two functions report the old state in opposite senses: EnableWindow is true if the window
// was disabled, ShowWindow if it was visible.
TEST_F(WindowTest, EnableAndShowReportThePreviousState) {
  WindowHandle top = Top();
  WindowHandle a = Child(top, 1);
  EXPECT_FALSE(EnableWindow(a, false)) << "was enabled";
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, true)) << "was disabled";
  EXPECT_TRUE(IsWindowEnabled(a));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(a)) << "a hidden parent hides its children";
}

TEST_F(WindowTest, DeferredPositioningMovesAllWindowsAtTheEnd) {
  WindowHandle top = Top();
  WindowHandle a = Child(top, 1, 0, 0);
  WindowHandle b = Child(top, 2, 0, 0);
  DeferHandle batch = BeginDeferWindowPos(2);
  ASSERT_TRUE(batch);
  // The returned handle replaces the old one, as each step hands back the batch to use next.
  batch = DeferWindowPos(batch, a, {}, 10, 11, 20, 21, SWP_NOZORDER);
  batch = DeferWindowPos(batch, b, {}, 30, 31, 40, 41, SWP_NOZORDER);
  ASSERT_TRUE(batch);
  Rect r;
  GetWindowRect(a, &r);
  EXPECT_EQ(r, (Rect{0, 0, 50, 14})) << "nothing moves before the batch ends";
  EXPECT_TRUE(EndDeferWindowPos(batch));
  GetWindowRect(a, &r);
  // The arguments are position and size, the result is corners: 10 + 20 = 30 and 11 + 21 = 32.
  EXPECT_EQ(r, (Rect{10, 11, 30, 32}));
  GetWindowRect(b, &r);
  EXPECT_EQ(r, (Rect{30, 31, 70, 72}));
  SetLastError(kSentinel);
  // A stale window makes the step fail at once, without waiting for the end of the batch.
  EXPECT_FALSE(DeferWindowPos(BeginDeferWindowPos(1), WindowHandle{0x7777}, {}, 0, 0, 1, 1, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, FindWindowByClassAndCaptionAndBringForward) {
  // The captions differ only in the number of spaces, which the search must not collapse.
  WindowHandle first = Top(u"UVO  BackUp");
  WindowHandle second = Top(u"UVO BackUp");
  EXPECT_EQ(FindWindow(u"", u"UVO  BackUp"), first);
  EXPECT_EQ(FindWindow(u"TESTWINDOW", u"UVO BackUp"), second);
  // Both windows have this class; the one created first is returned.
  EXPECT_EQ(FindWindow(u"TestWindow", u""), first);
  EXPECT_FALSE(FindWindow(u"", u"UVO   BackUp"));
  EXPECT_EQ(FindWindow(u"testwindow", u"uvo  backup"), first) << "classes and captions fold as file names do";
  // A handle with its lowest bit set must still name the same window.
  EXPECT_TRUE(SetForegroundWindow(WindowHandle{first.value | 1}));
  EXPECT_EQ(GetForegroundWindow(), first);
  // The foreground window is last in the list, although this one was created first.
  EXPECT_EQ(TopLevelWindows().back(), first);
}

TEST_F(WindowTest, ClassesAndCaptionsFoldBeyondAscii) {
  static const bool registered = RegisterWindowClass(u"Fenêtre_Δ", RecordingProc);
  ASSERT_TRUE(registered);
  SetLastError(kSentinel);
  EXPECT_FALSE(RegisterWindowClass(u"FENÊTRE_δ", RecordingProc)) << "the same class in other letter case";
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  WindowHandle w = CreateWindowEx(0, u"FENÊTRE_δ", u"Sauvegarde Été", WS_VISIBLE, 0, 0, 240, 320, {}, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(GetClassName(w), u"FENÊTRE_δ");
  EXPECT_EQ(FindWindow(u"fenêtre_δ", u""), w);
  EXPECT_EQ(FindWindow(u"", u"SAUVEGARDE ÉTÉ"), w);
  // Folding covers letter case and not accents: a plain e does not match ê.
  EXPECT_FALSE(FindWindow(u"fenetre_δ", u""));
}

// A window of this thread answers sends from other threads only while this
// thread gets messages; the sender waits for the answer.
TEST_F(WindowTest, SendFromAnotherThreadWaitsUntilHandled) {
  WindowHandle top = Top();
  std::atomic<LRESULT> answer{0};
  std::thread sender([&] { answer = SendMessage(top, WM_USER + 1, 21, 0); });
  // The answer doubles as the loop's end signal, which works because the expected value is not
  // zero.
  MSG msg;
  // The send is handled inside GetMessage; a posted marker then ends the loop.
  while (answer == 0) {
    PostMessage(top, WM_USER + 2, 0, 0);
    ASSERT_TRUE(GetMessage(&msg, {}));
    DispatchMessage(&msg);
  }
  sender.join();
  // 21 doubled by RecordingProc.
  EXPECT_EQ(answer, 42);
}

// Thread B, while handling a send from thread A, sends back to A's window: A
// handles it while waiting, so neither thread locks up.
TEST_F(WindowTest, SenderHandlesSendsToItselfWhileWaiting) {
  // Static so that the window procedure below can reach it: a lambda used as a plain function
  // cannot capture.
  static WindowHandle mainWindow;
  static std::atomic<std::thread::id> handledOn;
  mainWindow = Top();
  static auto echo = [](WindowHandle w, std::uint32_t m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 5) return SendMessage(mainWindow, WM_USER + 1, wp, 0) + 1;
    return DefWindowProc(w, m, wp, lp);
  };
  static const bool registered = RegisterWindowClass(u"EchoWindow", echo);
  ASSERT_TRUE(registered);
  std::atomic<WindowHandle> other{};
  std::atomic<bool> stop{false};
  // The window must be created on this thread for its messages to be handled here, and the same
  // thread destroys it.
  std::thread b([&] {
    other = CreateWindowEx(0, u"EchoWindow", u"", 0, 0, 0, 1, 1, {}, 0);
    MSG msg;
    while (!stop) {
      if (PeekMessage(&msg, {}, PM_REMOVE)) DispatchMessage(&msg);
      host::DispatchSentMessages();
      std::this_thread::yield();
    }
    DestroyWindow(other);
  });
  while (!other.load()) std::this_thread::yield();
  // The 10 goes to B, which sends it back to the main window; RecordingProc doubles it to 20 and B
  // adds 1.
  EXPECT_EQ(SendMessage(other.load(), WM_USER + 5, 10, 0), 21);
  stop = true;
  b.join();
}

// A worker blocked in a send to a busy window's thread can still be terminated.
TEST_F(WindowTest, TerminatingAThreadBlockedInASendEndsIt) {
  WindowHandle top = Top();
  ThreadHandle worker = CreateThread([top] { return static_cast<std::uint32_t>(SendMessage(top, WM_USER + 1, 1, 0)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker waits: this thread gets no messages
  ASSERT_TRUE(TerminateThread(worker, 9));
  EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  std::uint32_t code = 0;
  EXPECT_TRUE(GetExitCodeThread(worker, &code));
  // The code is the one given to TerminateThread; a completed send would have made it 2.
  EXPECT_EQ(code, 9u);
  CloseHandle(worker);
  host::DispatchSentMessages();  // the abandoned send is answered to nobody
}

TEST_F(WindowTest, SendToAThreadThatEndedAnswersZero) {
  std::atomic<WindowHandle> orphan{};
  // Joined before the send, so the owner has certainly ended.
  std::thread([&] { orphan = CreateWindowEx(0, u"TestWindow", u"", 0, 0, 0, 1, 1, {}, 0); }).join();
  // RecordingProc would have answered 10, so 0 shows that no procedure ran.
  EXPECT_EQ(SendMessage(orphan.load(), WM_USER + 1, 5, 0), 0);
}

}  // namespace
}  // namespace ce
