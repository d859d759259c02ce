#include "platform/ui/message_queue_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ce {
namespace {

std::vector<std::uintptr_t> gTimerIds;
int gTimerProcCalls = 0;

LRESULT TimerWindowProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) gTimerIds.push_back(wParam);
  return DefWindowProc(w, message, wParam, lParam);
}

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = RegisterWindowClass(u"QueueTestWindow", TimerWindowProc);
    ASSERT_TRUE(registered);
    host::ResetThreadQueue();
    gTimerIds.clear();
    gTimerProcCalls = 0;
    window = CreateWindowEx(0, u"QueueTestWindow", u"", 0, 0, 0, 10, 10, {}, 0);
    ASSERT_TRUE(window);
  }
  void TearDown() override { DestroyWindow(window); }
  WindowHandle window;
};

TEST_F(MessageQueueTest, PostedMessagesArriveInOrder) {
  for (WPARAM i = 0; i < 3; ++i) ASSERT_TRUE(PostMessage(window, WM_USER, i, 0));
  ASSERT_TRUE(PostMessage({}, WM_USER + 1, 0, 0)) << "a thread message without a window";
  MSG msg;
  for (WPARAM i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(GetMessage(&msg, {}));
    EXPECT_EQ(msg.window, window);
    EXPECT_EQ(msg.wParam, i);
  }
  ASSERT_TRUE(GetMessage(&msg, {}));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  EXPECT_FALSE(PeekMessage(&msg, {}, PM_REMOVE));
}

TEST_F(MessageQueueTest, QuitRequestStaysPending) {
  PostMessage(window, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(GetMessage(&msg, {}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
  }
  EXPECT_TRUE(IsQuitPending());
  EXPECT_EQ(QuitExitCode(), 3);
}

TEST_F(MessageQueueTest, TimersRepeatUntilKilled) {
  ASSERT_EQ(SetTimer(window, 7, 5, nullptr), 7u);
  MSG msg;
  while (gTimerIds.size() < 3) {
    ASSERT_TRUE(GetMessage(&msg, {}));
    DispatchMessage(&msg);
  }
  EXPECT_EQ(gTimerIds, (std::vector<std::uintptr_t>{7, 7, 7}));
  EXPECT_TRUE(KillTimer(window, 7));
  EXPECT_FALSE(KillTimer(window, 7));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(PeekMessage(&msg, {}, PM_REMOVE) && msg.message == WM_TIMER);
}

TEST_F(MessageQueueTest, TimerProcsAreCalledByDispatch) {
  static auto proc = [](WindowHandle, std::uint32_t, std::uintptr_t, std::uint32_t) { ++gTimerProcCalls; };
  ASSERT_TRUE(SetTimer(window, 1, 1, proc));
  MSG msg;
  while (gTimerProcCalls < 2) {
    ASSERT_TRUE(GetMessage(&msg, {}));
    DispatchMessage(&msg);
  }
  EXPECT_TRUE(gTimerIds.empty()) << "a timer with a procedure does not reach the window";
}

TEST_F(MessageQueueTest, DestroyingAWindowStopsItsTimers) {
  SetTimer(window, 1, 1, nullptr);
  DestroyWindow(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, {}, PM_REMOVE) && msg.message == WM_TIMER);
  window = CreateWindowEx(0, u"QueueTestWindow", u"", 0, 0, 0, 10, 10, {}, 0);
}

TEST_F(MessageQueueTest, KeyPressesBecomeCharacters) {
  MSG key{window, WM_KEYDOWN, u'a', 0, 0};
  EXPECT_TRUE(TranslateMessage(&key));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, {}, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wParam, WPARAM{u'a'});
}

std::atomic<int> gWatchdogFired{0};
void CountWatchdog(int) { ++gWatchdogFired; }

// Runs this thread's message loop for ms milliseconds; a running timer wakes it.
void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < end && GetMessage(&msg, {})) DispatchMessage(&msg);
}

// A page with nobody to answer it: a keep-awake timer does not count as
// input, a worker's messages do.
TEST_F(MessageQueueTest, TheInputWatchdogSeesWaitingButNotWorking) {
  gWatchdogFired = 0;
  host::StartInputWatchdog(1, CountWatchdog);
  std::atomic<bool> working{true};
  std::thread worker([&] {
    while (working) {
      PostMessage(window, WM_USER, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  SetTimer(window, 1, 100, nullptr);
  PumpFor(1800);
  working = false;
  worker.join();
  EXPECT_EQ(gWatchdogFired, 0);
  PumpFor(2500);
  KillTimer(window, 1);
  EXPECT_EQ(gWatchdogFired, 1);
}

LRESULT EchoWindowProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 2) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProc(w, message, wParam, lParam);
}

// A worker posts to two windows and sends to one while the owner waits with a
// filter on the other: the owner keeps looking at queued messages unlocked, so
// every post the worker makes meanwhile must leave the queue intact.
TEST_F(MessageQueueTest, FilteredWaitSurvivesAWorkerPostingAndSending) {
  static const bool registered = RegisterWindowClass(u"QueueEchoWindow", EchoWindowProc);
  ASSERT_TRUE(registered);
  WindowHandle progress = CreateWindowEx(0, u"QueueEchoWindow", u"", 0, 0, 0, 10, 10, {}, 0);
  ASSERT_TRUE(progress);
  constexpr WPARAM kMessages = 1000;
  std::atomic<int> wrongAnswers{0};
  std::thread worker([&] {
    for (WPARAM i = 0; i < kMessages; ++i) {
      PostMessage(window, WM_USER + 1, i, 0);
      PostMessage(progress, WM_USER, i, 0);
      if (i % 10 == 0 && SendMessage(progress, WM_USER + 2, i, 0) != static_cast<LRESULT>(i + 1)) ++wrongAnswers;
    }
  });
  // Taking the other window's messages from the front as well moves the queue
  // along while the worker appends, so its storage is reorganised under the scan.
  MSG msg;
  WPARAM passedOver = 0;
  for (WPARAM i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(GetMessage(&msg, progress));
    ASSERT_EQ(msg.window, progress);
    ASSERT_EQ(msg.message, WM_USER);
    ASSERT_EQ(msg.wParam, i) << "posted messages keep their order";
    if (i % 2 == 0 && PeekMessage(&msg, window, PM_REMOVE)) {
      ASSERT_EQ(msg.message, WM_USER + 1u);
      ASSERT_EQ(msg.wParam, passedOver++) << "messages passed over by the filter stay, in order";
    }
  }
  worker.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  while (passedOver < kMessages) {
    ASSERT_TRUE(PeekMessage(&msg, window, PM_REMOVE));
    ASSERT_EQ(msg.message, WM_USER + 1u);
    ASSERT_EQ(msg.wParam, passedOver++) << "messages passed over by the filter stay, in order";
  }
  EXPECT_FALSE(PeekMessage(&msg, {}, PM_REMOVE));
  DestroyWindow(progress);
}

// A worker's report sent to a window whose thread no longer takes messages
// (it waits for the worker) and then destroys the window gives 0, as a send to
// any destroyed window does, instead of waiting for good.
TEST_F(MessageQueueTest, ASendToAWindowDestroyedWhileItWaitedGivesZero) {
  std::atomic<bool> started{false}, answered{false};
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] {
    started = true;
    answer = SendMessage(window, WM_USER, 0, 0);
    answered = true;
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DestroyWindow(window);
  window = {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!answered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(answered.load()) << "the sender still waits";
  // Taking the message frees a sender that still waits, so that the test ends.
  MSG msg;
  while (!answered) PeekMessage(&msg, {}, PM_REMOVE);
  worker.join();
  EXPECT_EQ(answer.load(), 0);
}

}  // namespace
}  // namespace ce
