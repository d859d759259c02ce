// Threads of the running program, sleep and waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "platform/kernel/types.h"

namespace ce {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr std::uint32_t STILL_ACTIVE = 259;

// Starts fn on a new thread; its result is the thread's exit code.
ThreadHandle CreateThread(std::function<std::uint32_t()> fn);
std::uint32_t WaitForSingleObject(ThreadHandle thread, std::uint32_t milliseconds);
bool GetExitCodeThread(ThreadHandle thread, std::uint32_t* exitCode);  // STILL_ACTIVE while it runs
// Ends the thread with exitCode. The thread stops at its next platform call
// (every kernel, file and message call checks), unwinding its stack so that
// files it holds are closed; a thread blocked in Sleep or a wait wakes at once.
bool TerminateThread(ThreadHandle thread, std::uint32_t exitCode);
bool CloseHandle(ThreadHandle thread);
std::uint32_t GetCurrentThreadId();
void Sleep(std::uint32_t milliseconds);

// Called by platform calls on the current thread: ends it here when another
// thread has asked for its termination.
void CheckThreadTermination();

// The number of processors the device runs threads on, at least 1.
std::uint32_t GetNumberOfProcessors();

// Fills buffer with random bytes from the kernel's source; false when it has none.
bool CeGenRandom(std::span<std::uint8_t> buffer);

// A lock the threads of one program share (the kernel's critical section);
// std::lock_guard and std::unique_lock take it.
class CriticalSection {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// What threads holding a CriticalSection wait on until another wakes them.
class ConditionVariable {
 public:
  template <typename Predicate>
  void wait(std::unique_lock<CriticalSection>& lock, Predicate done) {
    condition_.wait(lock, done);
  }
  void wait(std::unique_lock<CriticalSection>& lock) { condition_.wait(lock); }
  void notify_one() { condition_.notify_one(); }
  void notify_all() { condition_.notify_all(); }

 private:
  std::condition_variable_any condition_;
};

}  // namespace ce
