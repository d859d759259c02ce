#include "platform/ui/message_queue_host.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/kernel/device_control_host.h"
#include "platform/kernel/threads.h"
#include "platform/ui/input.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_table.h"

namespace ce {
namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// The queue takes no more messages; senders still waiting for it get 0.
void CloseQueue(ThreadQueue& queue) {
  std::deque<std::shared_ptr<SentMessage>> orphans;
  {
    std::lock_guard lock(queue.mutex);
    queue.alive = false;
    orphans.swap(queue.sent);
  }
  for (const auto& s : orphans) {
    std::lock_guard lock(s->sender->mutex);
    s->done = true;
    s->sender->wake.notify_all();
  }
}

// Owns the thread's queue and closes it when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) CloseQueue(*queue);
  }
};

thread_local QueueHolder tQueue;

// What the input watchdog watches: when something last happened (a message
// other than a timer or a repaint taken, or its handling ended; a message sent
// or posted) and how many threads are waiting in a message loop right now.
std::atomic<std::int64_t> gLastActivity{0};
std::atomic<int> gWaitingThreads{0};
// Whether this thread's last message was one that counts as activity; its
// handling ends when the thread comes back for the next message.
thread_local bool tHandlingActivity = false;

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void NoteActivity() { gLastActivity = SteadyMilliseconds(); }

std::uint32_t NowMilliseconds() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

bool Matches(const MSG& m, WindowHandle filter) {
  return !filter || (m.window && IsSelfOrDescendant(filter, m.window));
}

// Wakes after unlocking, so that the woken thread does not block at once on the
// lock still held (s keeps the sender's queue alive).
void Reply(const std::shared_ptr<SentMessage>& s, LRESULT result) {
  {
    std::lock_guard lock(s->sender->mutex);
    s->result = result;
    s->done = true;
    s->sender->changes++;
  }
  s->sender->wake.notify_all();
}

// One step of getting a message: true with *msg filled when one is there.
// Returns through *quit when the quit request is pending.
bool TryTake(ThreadQueue& q, MSG* msg, WindowHandle filter, bool remove, bool* quit, Clock::time_point* nextTimer) {
  std::unique_lock lock(q.mutex);
  if (!q.sent.empty()) {
    auto s = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    HandleSent(s);
    return TryTake(q, msg, filter, remove, quit, nextTimer);
  }
  if (q.quit) {
    *msg = MSG{WindowHandle{}, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, NowMilliseconds()};
    *quit = true;
    return true;
  }
  // The filter takes the window lock, which must not be taken under the queue's
  // mutex, so each message is judged unlocked. Only the queue's own thread
  // removes posted messages; others only append, which moves no message from
  // its index (but invalidates iterators), so the index still names it after.
  for (std::size_t i = 0; i < q.posted.size(); ++i) {
    if (filter) {
      const MSG m = q.posted[i];
      lock.unlock();
      const bool match = Matches(m, filter);
      lock.lock();
      if (!match) continue;
    }
    *msg = q.posted[i];
    if (remove) q.posted.erase(q.posted.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  Clock::time_point now = Clock::now();
  *nextTimer = Clock::time_point::max();
  for (Timer& t : q.timers) {
    if (filter && t.window != filter) continue;
    if (t.due <= now) {
      *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.fn), NowMilliseconds()};
      if (remove) t.due = now + std::chrono::milliseconds(t.period);
      return true;
    }
    *nextTimer = std::min(*nextTimer, t.due);
  }
  lock.unlock();
  if (WindowHandle w = TakeWindowNeedingPaint(q.thread, filter)) {
    *msg = MSG{w, WM_PAINT, 0, 0, NowMilliseconds()};
    return true;
  }
  return false;
}

bool GetOrPeek(MSG* msg, WindowHandle filter, bool wait, bool remove) {
  auto q = CurrentQueue();
  if (tHandlingActivity) {
    tHandlingActivity = false;
    NoteActivity();
  }
  for (;;) {
    CheckThreadTermination();
    // Another program may have asked for one of our windows to come forward.
    if (WindowHandle forward = TakeForegroundRequest()) SetForegroundWindow(forward);
    std::uint64_t seen;
    {
      std::lock_guard lock(q->mutex);
      seen = q->changes;
    }
    bool quit = false;
    Clock::time_point nextTimer;
    if (TryTake(*q, msg, filter, remove, &quit, &nextTimer)) {
      if (msg->message != WM_TIMER && msg->message != WM_PAINT) {
        NoteActivity();
        tHandlingActivity = remove;
      }
      return !quit;
    }
    if (!wait) return false;
    // Waking at least every 250 ms lets the loop see requests to come forward.
    std::unique_lock lock(q->mutex);
    auto changed = [&] { return q->changes != seen || !q->sent.empty(); };
    ++gWaitingThreads;
    q->wake.wait_until(lock, std::min(nextTimer, Clock::now() + std::chrono::milliseconds(250)), changed);
    --gWaitingThreads;
  }
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!tQueue.queue) {
    tQueue.queue = std::make_shared<ThreadQueue>();
    tQueue.queue->thread = std::this_thread::get_id();
  }
  return tQueue.queue;
}

void Notify(ThreadQueue& queue) {
  std::lock_guard lock(queue.mutex);
  queue.changes++;
  queue.wake.notify_all();
}

void HandleSent(const std::shared_ptr<SentMessage>& s) {
  if (s->message == kPaintNowMessage) {
    // Another thread (a display or a UI script) wants this thread's windows painted now.
    while (WindowHandle w = TakeWindowNeedingPaint(std::this_thread::get_id(), {})) {
      MSG paint{w, WM_PAINT, 0, 0, 0};
      DispatchMessage(&paint);
    }
    Reply(s, 0);
    return;
  }
  NoteActivity();
  WindowProc proc = nullptr;
  {
    std::lock_guard lock(WindowLock());
    if (WindowRecord* r = FindRecord(s->window)) proc = r->proc;
  }
  Reply(s, proc ? proc(s->window, s->message, s->wParam, s->lParam) : 0);
  NoteActivity();
}

void KillWindowTimers(ThreadQueue& queue, WindowHandle window) {
  std::lock_guard lock(queue.mutex);
  std::erase_if(queue.timers, [&](const Timer& t) { return t.window == window; });
}

void ResetThreadQueue() {
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  q->posted.clear();
  q->timers.clear();
  q->quit = false;
  q->quitCode = 0;
  q->changes++;
}

void EndThreadQueue() { CloseQueue(*CurrentQueue()); }

bool DispatchSentMessages() {
  auto q = CurrentQueue();
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard lock(q->mutex);
      if (q->sent.empty()) return any;
      s = q->sent.front();
      q->sent.pop_front();
    }
    HandleSent(s);
    any = true;
  }
}

// Sends to a window of another thread and waits, handling messages sent to
// this thread meanwhile so that two threads sending to each other cannot lock up.
// Takes a sent message back from the queue it waits in; false when its thread took it already.
bool Withdraw(ThreadQueue& queue, const std::shared_ptr<SentMessage>& s) {
  std::lock_guard lock(queue.mutex);
  const auto at = std::find(queue.sent.begin(), queue.sent.end(), s);
  if (at == queue.sent.end()) return false;
  queue.sent.erase(at);
  return true;
}

LRESULT SendAcrossThreads(const std::shared_ptr<ThreadQueue>& target, WindowHandle window, std::uint32_t message,
                          WPARAM wParam, LPARAM lParam) {
  auto me = CurrentQueue();
  auto s = std::make_shared<SentMessage>();
  *s = SentMessage{window, message, wParam, lParam, 0, false, me};
  {
    std::lock_guard lock(target->mutex);
    if (!target->alive) return 0;
    target->sent.push_back(s);
    target->changes++;
  }
  target->wake.notify_all();
  std::unique_lock lock(me->mutex);
  while (!s->done) {
    if (!me->sent.empty()) {
      auto incoming = me->sent.front();
      me->sent.pop_front();
      lock.unlock();
      HandleSent(incoming);
      lock.lock();
      continue;
    }
    // Wakes now and then so that a thread asked to end does not stay blocked here.
    if (!me->wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return s->done || !me->sent.empty(); })) {
      lock.unlock();
      CheckThreadTermination();
      // A window destroyed while the message waited never takes it, as when its
      // thread waits for this one: the send gives 0, as to any destroyed window.
      if (!IsWindow(window) && Withdraw(*target, s)) return 0;
      lock.lock();
    }
  }
  return s->result;
}

bool PostToQueue(ThreadQueue& queue, const MSG& msg) {
  std::lock_guard lock(queue.mutex);
  if (!queue.alive) return false;
  queue.posted.push_back(msg);
  queue.changes++;
  queue.wake.notify_all();
  if (msg.message != WM_TIMER && msg.message != WM_PAINT) NoteActivity();
  return true;
}

void StartInputWatchdog(int seconds, void (*onTimeout)(int seconds)) {
  NoteActivity();
  std::thread([seconds, onTimeout] {
    const std::int64_t limit = std::int64_t{seconds} * 1000;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (gWaitingThreads > 0 && SteadyMilliseconds() - gLastActivity > limit) {
        onTimeout(seconds);
        return;
      }
    }
  }).detach();
}

std::uint32_t MessageTime() { return NowMilliseconds(); }

}  // namespace host

bool GetMessage(MSG* msg, WindowHandle window) { return host::GetOrPeek(msg, window, true, true); }

bool PeekMessage(MSG* msg, WindowHandle window, std::uint32_t flags) {
  MSG m;
  auto q = host::CurrentQueue();
  bool quit = false;
  std::chrono::steady_clock::time_point next;
  if (!host::TryTake(*q, &m, window, (flags & PM_REMOVE) != 0, &quit, &next)) return false;
  *msg = m;
  return true;
}

bool TranslateMessage(const MSG* msg) {
  if (msg->message != WM_KEYDOWN) return false;
  char16_t c = static_cast<char16_t>(msg->wParam);
  bool printable = (c >= u' ' && c < 0x7F) || c == u'\b' || c == u'\r';
  if (!printable) return false;
  return PostMessage(msg->window, WM_CHAR, msg->wParam, msg->lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TimerProc>(msg->lParam)(msg->window, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->window) return 0;
  WindowProc proc = nullptr;
  {
    std::lock_guard lock(host::WindowLock());
    if (host::WindowRecord* r = host::FindRecord(msg->window)) proc = r->proc;
  }
  return proc ? proc(msg->window, msg->message, msg->wParam, msg->lParam) : 0;
}

bool IsQuitPending() {
  auto q = host::CurrentQueue();
  std::lock_guard lock(q->mutex);
  return q->quit;
}

int QuitExitCode() {
  auto q = host::CurrentQueue();
  std::lock_guard lock(q->mutex);
  return q->quitCode;
}

void PostQuitMessage(int exitCode) {
  host::NoteQuitExitCode(exitCode);
  auto q = host::CurrentQueue();
  std::lock_guard lock(q->mutex);
  q->quit = true;
  q->quitCode = exitCode;
  q->changes++;
  q->wake.notify_all();
}

std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t period, TimerProc fn) {
  std::shared_ptr<host::ThreadQueue> q;
  if (window) {
    std::lock_guard lock(host::WindowLock());
    host::WindowRecord* r = host::FindRecord(window);
    if (!r) return 0;
    q = r->queue;
  } else {
    q = host::CurrentQueue();
  }
  std::lock_guard lock(q->mutex);
  if (!window) {
    // Timers without a window get identifiers of their own.
    id = 1;
    while (std::any_of(q->timers.begin(), q->timers.end(), [&](const host::Timer& t) { return !t.window && t.id == id; }))
      ++id;
  }
  std::erase_if(q->timers, [&](const host::Timer& t) { return t.window == window && t.id == id; });
  q->timers.push_back(
      host::Timer{window, id, period, fn, std::chrono::steady_clock::now() + std::chrono::milliseconds(period)});
  q->changes++;
  q->wake.notify_all();
  return id;
}

bool KillTimer(WindowHandle window, std::uintptr_t id) {
  std::shared_ptr<host::ThreadQueue> q;
  if (window) {
    std::lock_guard lock(host::WindowLock());
    host::WindowRecord* r = host::FindRecord(window);
    if (!r) return false;
    q = r->queue;
  } else {
    q = host::CurrentQueue();
  }
  std::lock_guard lock(q->mutex);
  return std::erase_if(q->timers, [&](const host::Timer& t) { return t.window == window && t.id == id; }) > 0;
}

}  // namespace ce
