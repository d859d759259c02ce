// Host-side internals shared by the files of the window system: the window
// records, the per-thread queues and the hooks between them. Nothing outside
// platform/ui includes this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"

namespace ce::host {

struct ThreadQueue;

struct SentMessage {
  WindowHandle window;
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;  // guarded by the sender's queue mutex
  std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
  WindowHandle window;
  std::uintptr_t id = 0;
  std::uint32_t period = 0;
  TimerProc fn = nullptr;
  std::chrono::steady_clock::time_point due;
};

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  std::uint64_t changes = 0;  // bumped on every event so that waiters do not miss one
  std::thread::id thread;
};

// Per-window state of a control or dialog, owned by the window record.
struct WindowExtra {
  virtual ~WindowExtra() = default;
};

struct WindowRecord {
  WindowHandle handle;
  std::u16string className;
  WindowProc proc = nullptr;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::u16string text;
  int id = 0;
  WindowHandle parent;  // child windows only
  WindowHandle owner;   // top-level windows only
  Rect rect;            // in the parent's client coordinates, or the screen's for top-level windows
  LPARAM userData = 0;
  LPARAM dialogSlots[3] = {0, 0, 0};  // DWL_MSGRESULT, DWL_DLGPROC, DWL_USER
  std::uintptr_t font = 0;
  std::vector<WindowHandle> children;
  std::shared_ptr<ThreadQueue> queue;
  bool needsPaint = false;
  bool needsErase = false;
  bool destroying = false;
  std::unique_ptr<WindowExtra> extra;
};

// The window table's lock. Never hold it while calling a window procedure or
// while taking a queue's mutex.
std::recursive_mutex& WindowLock();
// The record of a live window of this process, or null. Caller holds WindowLock().
WindowRecord* FindRecord(WindowHandle window);

// A window's stored text, read without sending it a message: for the display's
// thread, which must never wait for the thread that owns the window.
std::u16string InternalWindowText(WindowHandle window);

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Wakes the queue's thread after a change.
void Notify(ThreadQueue& queue);

// Sends to a window owned by another thread's queue and waits for the answer.
LRESULT SendAcrossThreads(const std::shared_ptr<ThreadQueue>& target, WindowHandle window, std::uint32_t message,
                          WPARAM wParam, LPARAM lParam);
// Appends a message to a queue; false when its thread has ended.
bool PostToQueue(ThreadQueue& queue, const MSG& msg);
std::uint32_t MessageTime();

// The window of the calling thread that waits for WM_PAINT (within filter when
// given), marked as painted; null when none.
WindowHandle TakeWindowNeedingPaint(std::thread::id thread, WindowHandle filter);
// Handles one sent message on the calling thread and replies to its sender.
void HandleSent(const std::shared_ptr<SentMessage>& sent);
// Removes every timer of a window being destroyed.
void KillWindowTimers(ThreadQueue& queue, WindowHandle window);

// True when child is window or one of its descendants.
bool IsSelfOrDescendant(WindowHandle window, WindowHandle child);

// The per-window extra state of type T, or null.
template <class T>
T* Extra(WindowHandle window) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  return r ? dynamic_cast<T*>(r->extra.get()) : nullptr;
}
// Gives a window its extra state (replacing any earlier one).
void SetExtra(WindowHandle window, std::unique_ptr<WindowExtra> extra);

}  // namespace ce::host
