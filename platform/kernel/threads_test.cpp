/*
 * Runs real threads through creation, waiting, exit codes, termination and calls on unknown
 * handles. Test and thread talk through atomics that the thread's lambda captures by reference
 * from the test's stack. The test therefore waits for such a thread without a time limit before it
 * returns: the threads are detached, and closing a handle does not stop them. Termination tests
 * put an object with a destructor on the target's stack to make the unwind visible.
 */
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"

namespace {

using namespace ce;

// Sets a flag when destroyed: shows that a terminated thread's stack was unwound.
struct SetOnDestroy {
  // Refers to a flag owned by the test, which can still be read after the stack that held this
  // object is gone.
  std::atomic<bool>& flag;
  ~SetOnDestroy() { flag = true; }
};

TEST(Threads, ExitCodeIsStillActiveWhileRunningThenTheResult) {
  std::atomic<bool> release{false};
  // Until release is set the thread keeps sleeping 1 ms at a time, so the checks for STILL_ACTIVE
  // and the timeout cannot meet a finished thread.
  ThreadHandle thread = CreateThread([&] {
    while (!release) Sleep(1);
    return 42u;
  });
  ASSERT_TRUE(thread);
  std::uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 10), WAIT_TIMEOUT);

  release = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // A later termination request changes nothing once the thread has ended.
  EXPECT_TRUE(TerminateThread(thread, 9));
  // The object stays in the table until CloseHandle, so its code can be read repeatedly.
  // TerminateThread returned true but stored nothing, because finished was already set.
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, ThreadsHaveTheirOwnIdentifiers) {
  std::atomic<std::uint32_t> inner{0};
  ThreadHandle thread = CreateThread([&] {
    inner = GetCurrentThreadId();
    return 0u;
  });
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(inner.load(), 0u);
  // The test's own thread was not started by CreateThread; it draws an identifier from the same
  // counter when it first asks.
  EXPECT_NE(inner.load(), GetCurrentThreadId());
  // The identifier is kept per thread. Without that, each call would take a new one, 0x40 further
  // on.
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  CloseHandle(thread);
}

TEST(Threads, TerminatingASleepingThreadWakesItAndUnwindsItsStack) {
  std::atomic<bool> destroyed{false};
  std::atomic<bool> afterSleep{false};
  ThreadHandle thread = CreateThread([&] {
    SetOnDestroy guard{destroyed};
    // Only a termination request ends this sleep. Sleep then calls pthread_exit itself and does
    // not return, so afterSleep stays false.
    Sleep(INFINITE);
    afterSleep = true;
    return 0u;
  });
  // Gives the thread time to enter the lambda. A request seen earlier, in ThreadRoutine, would end
  // it before guard exists, and destroyed would stay false.
  Sleep(20);
  ASSERT_TRUE(TerminateThread(thread, 7));
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  std::uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  // The wait returns only after FinishOnExit has run, and that object outlives the lambda's frame,
  // so both flags are final here.
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(afterSleep);
  CloseHandle(thread);
}

TEST(Threads, TerminatingAThreadBlockedInAWaitWakesIt) {
  ThreadHandle sleeper = CreateThread([] {
    Sleep(INFINITE);
    return 0u;
  });
  std::atomic<bool> destroyed{false};
  ThreadHandle waiter = CreateThread([&] {
    SetOnDestroy guard{destroyed};
    // The wait's condition also covers a request against the waiting thread itself, so it wakes
    // although the sleeper never finishes.
    WaitForSingleObject(sleeper, INFINITE);
    return 0u;
  });
  Sleep(20);
  ASSERT_TRUE(TerminateThread(waiter, 3));
  ASSERT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
  std::uint32_t code = 0;
  GetExitCodeThread(waiter, &code);
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(destroyed);
  // The sleeper is untouched by its waiter's end.
  GetExitCodeThread(sleeper, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  // Ends the sleeper too, which would otherwise sleep on after the test.
  TerminateThread(sleeper, 0);
  EXPECT_EQ(WaitForSingleObject(sleeper, INFINITE), WAIT_OBJECT_0);
  CloseHandle(waiter);
  CloseHandle(sleeper);
}

TEST(Threads, TerminatingAThreadWritingAStreamClosesTheFile) {
  uvo::test::TempDevice device;
  std::atomic<int> writes{0};
  std::atomic<bool> closed{false};
  // Serves as the step of the write loop: at 0 the loop has no limit, at 1 it stops after at most
  // 1000 further blocks.
  std::atomic<int> requested{0};
  std::atomic<bool> ranToEnd{false};
  struct CloseOnDestroy {
    StreamHandle stream;
    std::atomic<bool>& closed;
    // Runs during the unwind, when current_thread_exiting keeps a termination check from calling
    // pthread_exit a second time.
    ~CloseOnDestroy() { closed = CloseStream(stream); }
  };
  ThreadHandle thread = CreateThread([&] {
    CloseOnDestroy file{OpenStream(u"\\big.bin", "wb"), closed};
    std::vector<std::byte> block(4096, std::byte{0x5A});
    // Should termination fail, the thread ends by itself soon after the request.
    for (int extra = 0; extra < 1000 && WriteStream(file.stream, block) == block.size(); extra += requested) {
      ++writes;
    }
    ranToEnd = true;
    return 1u;
  });
  // Polls until three blocks are written, and also stops if the thread ends early, for instance
  // because the stream did not open.
  while (writes < 3 && WaitForSingleObject(thread, 1) == WAIT_TIMEOUT) {
  }
  ASSERT_GE(writes, 3) << "the thread stopped writing by itself";
  ASSERT_TRUE(TerminateThread(thread, 5));
  requested = 1;
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  std::uint32_t code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(ranToEnd);
  EXPECT_TRUE(closed);
  FindData data;
  ASSERT_TRUE(GetFileInformation(u"\\big.bin", data));
  // A whole number of blocks shows that termination fell between writes, not inside one; the three
  // counted beforehand make at least 12288 bytes.
  EXPECT_EQ(data.size % 4096, 0u);
  EXPECT_GE(data.size, 3u * 4096);
  CloseHandle(thread);
}

TEST(Threads, UnknownHandlesFailWithInvalidHandle) {
  ThreadHandle bogus{0xDEAD};
  std::uint32_t code = 0;
  // A marker value, so that ERROR_INVALID_HANDLE must come from the call under test and not from
  // an earlier one.
  SetLastError(0xBEEF);
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0xBEEF);
  EXPECT_FALSE(GetExitCodeThread(bogus, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0xBEEF);
  EXPECT_FALSE(TerminateThread(bogus, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Here the handle was once valid; the first CloseHandle erases its table entry, and the second
  // finds nothing.
  ThreadHandle closed = CreateThread([] { return 0u; });
  WaitForSingleObject(closed, INFINITE);
  EXPECT_TRUE(CloseHandle(closed));
  SetLastError(0xBEEF);
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
