// Threads run on host pthreads. Every thread object lives in one table under one
// lock; one condition variable announces every change (a thread finishing, a
// termination request), so that Sleep and waits wake for whichever concerns them.
//
// TerminateThread is deferred: it marks the target, and the target ends at its next
// platform call through CheckThreadTermination, which calls pthread_exit. Its forced
// unwind runs the destructors on the thread's stack, so files it holds get closed.
#include "platform/kernel/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "platform/kernel/last_error.h"

namespace ce {
namespace {

struct ThreadObject {
  std::uint32_t id = 0;
  std::function<std::uint32_t()> fn;
  bool finished = false;
  std::uint32_t exitCode = STILL_ACTIVE;
  bool terminateRequested = false;
  std::uint32_t terminateCode = 0;
};

std::mutex table_mutex;
std::condition_variable table_changed;
std::map<std::uint32_t, std::shared_ptr<ThreadObject>> threads;  // by handle value
std::uint32_t next_handle = 1;
std::uint32_t next_thread_id = 0x0A3F0002;  // device-like identifiers; advance by 0x40

// The thread object of the calling thread when the platform started it.
thread_local std::shared_ptr<ThreadObject> current_thread;
thread_local std::uint32_t current_thread_id = 0;
// Set once the thread has begun ending, so that platform calls made by
// destructors during the unwind do not try to end it a second time.
thread_local bool current_thread_exiting = false;

std::uint32_t AllocateThreadId() {
  std::uint32_t id = next_thread_id;
  next_thread_id += 0x40;
  if (next_thread_id < 0x0A3F0002) next_thread_id = 0x0A3F0002;
  return id;
}

std::shared_ptr<ThreadObject> Find(ThreadHandle thread) {
  auto it = threads.find(thread.value);
  return it == threads.end() ? nullptr : it->second;
}

bool TerminationRequestedLocked() { return current_thread && current_thread->terminateRequested; }

// Marks the thread finished when its routine returns or unwinds.
struct FinishOnExit {
  ThreadObject& self;
  std::uint32_t result = 0;
  bool returned = false;
  ~FinishOnExit() {
    std::lock_guard lock(table_mutex);
    self.finished = true;
    self.exitCode = self.terminateRequested ? self.terminateCode : returned ? result : 0;
    table_changed.notify_all();
  }
};

void* ThreadRoutine(void* arg) {
  std::unique_ptr<std::shared_ptr<ThreadObject>> start(static_cast<std::shared_ptr<ThreadObject>*>(arg));
  current_thread = std::move(*start);
  start.reset();
  current_thread_id = current_thread->id;
  FinishOnExit finish{*current_thread};
  CheckThreadTermination();
  finish.result = current_thread->fn();
  finish.returned = true;
  return nullptr;
}

}  // namespace

ThreadHandle CreateThread(std::function<std::uint32_t()> fn) {
  auto object = std::make_shared<ThreadObject>();
  object->fn = std::move(fn);
  ThreadHandle handle;
  {
    std::lock_guard lock(table_mutex);
    object->id = AllocateThreadId();
    handle.value = next_handle++;
    if (next_handle == 0) next_handle = 1;
    threads[handle.value] = object;
  }
  auto start = std::make_unique<std::shared_ptr<ThreadObject>>(object);
  pthread_t native;
  if (pthread_create(&native, nullptr, ThreadRoutine, start.get()) != 0) {
    std::lock_guard lock(table_mutex);
    threads.erase(handle.value);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  start.release();  // the new thread owns it now
  pthread_detach(native);
  return handle;
}

std::uint32_t WaitForSingleObject(ThreadHandle thread, std::uint32_t milliseconds) {
  CheckThreadTermination();
  std::unique_lock lock(table_mutex);
  std::shared_ptr<ThreadObject> target = Find(thread);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  auto done = [&] { return target->finished || TerminationRequestedLocked(); };
  if (milliseconds == INFINITE) {
    table_changed.wait(lock, done);
  } else {
    table_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
  }
  bool finished = target->finished;
  lock.unlock();
  CheckThreadTermination();
  return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool GetExitCodeThread(ThreadHandle thread, std::uint32_t* exitCode) {
  std::lock_guard lock(table_mutex);
  std::shared_ptr<ThreadObject> target = Find(thread);
  if (!target || !exitCode) {
    SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return false;
  }
  *exitCode = target->exitCode;
  return true;
}

bool TerminateThread(ThreadHandle thread, std::uint32_t exitCode) {
  bool self = false;
  {
    std::lock_guard lock(table_mutex);
    std::shared_ptr<ThreadObject> target = Find(thread);
    if (!target) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (!target->finished && !target->terminateRequested) {
      target->terminateRequested = true;
      target->terminateCode = exitCode;
      table_changed.notify_all();
    }
    self = target == current_thread;
  }
  if (self) CheckThreadTermination();
  return true;
}

bool CloseHandle(ThreadHandle thread) {
  std::lock_guard lock(table_mutex);
  if (threads.erase(thread.value) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

std::uint32_t GetCurrentThreadId() {
  if (current_thread_id == 0) {
    std::lock_guard lock(table_mutex);
    current_thread_id = AllocateThreadId();
  }
  return current_thread_id;
}

void Sleep(std::uint32_t milliseconds) {
  CheckThreadTermination();
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  {
    std::unique_lock lock(table_mutex);
    auto requested = [] { return TerminationRequestedLocked(); };
    if (milliseconds == INFINITE) {
      table_changed.wait(lock, requested);
    } else {
      table_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), requested);
    }
  }
  CheckThreadTermination();
}

void CheckThreadTermination() {
  if (!current_thread || current_thread_exiting) return;
  {
    std::lock_guard lock(table_mutex);
    if (!current_thread->terminateRequested) return;
  }
  current_thread_exiting = true;
  pthread_exit(nullptr);
}

std::uint32_t GetNumberOfProcessors() { return std::max(1u, std::thread::hardware_concurrency()); }

bool CeGenRandom(std::span<std::uint8_t> buffer) {
  try {
    std::random_device source;
    for (std::uint8_t& byte : buffer) byte = static_cast<std::uint8_t>(source());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ce
