/*
 * Keeps this process's windows in one table behind one recursive lock and builds creation,
 * destruction, messages, focus, position and painting on it. Functions change records under the
 * lock and send messages only after releasing it, because a window procedure may run on another
 * thread that needs the lock too. A message is a direct call on the window's own thread and goes
 * through that thread's queue from elsewhere. Changes merely flag windows for painting, and the
 * flags are picked up later or by UpdateWindow. Handles with the remote bit have no record here
 * and are answered by the window table where a function supports them.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/threads.h"
#include "platform/ui/controls/controls_host.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_table.h"

namespace ce {
namespace host {
namespace {

inline constexpr std::uint32_t WM_GETTEXTLENGTH = 14;

// Class names compare as device file names do.
struct NoCaseLess {
  using is_transparent = void;
  // "BUTTON" and "Button" are the same key, so registering the second fails. Being transparent,
  // the comparison lets find take a string view without building a string.
  bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNoCase(a, b) < 0; }
};

// All of this is guarded by WindowLock. topLevel starts in creation order, but SetForegroundWindow
// moves entries to its end, so the last one is the window in front. Records sit behind unique_ptr,
// so their addresses hold when the map grows.
struct WindowState {
  std::map<std::u16string, WindowProc, NoCaseLess> classes;
  std::unordered_map<std::uint32_t, std::unique_ptr<WindowRecord>> windows;
  std::vector<WindowHandle> topLevel;  // creation order
  // Handles go 16, 20, 24 and so on. The low bits stay free, which SetForegroundWindow relies on
  // when it clears bit 0, and 0 is never given out.
  std::uint32_t nextHandle = 0x10;
  WindowHandle focus;
  WindowHandle active;
  WindowHandle foreground;
  std::map<std::uint32_t, std::vector<std::pair<WindowHandle, Rect>>> batches;
  std::uint32_t nextBatch = 1;
};

WindowState& State() {
  static WindowState state;
  return state;
}

bool IsRemote(WindowHandle w) { return (w.value & kRemoteWindowBit) != 0; }

// Screen position of a window's client origin. Caller holds the lock.
Point OriginOf(const WindowRecord& r) {
  // A child's rect is relative to its parent, so the origins add up: a button at 5,10 in a panel
  // at 20,30 in a dialog at 0,26 lies at 25,66. Owners are not followed, as top-level windows are
  // placed on the screen itself.
  Point p{r.rect.left, r.rect.top};
  if (r.parent) {
    if (WindowRecord* parent = FindRecord(r.parent)) {
      Point base = OriginOf(*parent);
      p.x += base.x;
      p.y += base.y;
    }
  }
  return p;
}

void MarkForPaint(WindowRecord& r, bool erase) {
  r.needsPaint = true;
  // Once asked for, erasing stays asked for: a later call with erase false does not cancel it.
  r.needsErase = r.needsErase || erase;
  for (WindowHandle c : r.children)
    if (WindowRecord* child = FindRecord(c)) MarkForPaint(*child, erase);
}

// Marks the window and what lies under it for repainting after a move or hide.
void InvalidateAround(WindowRecord& r) {
  // No overlap is worked out. A child makes its parent and with it all siblings repaint; a
  // top-level window makes every top-level window repaint.
  if (r.parent) {
    if (WindowRecord* parent = FindRecord(r.parent)) MarkForPaint(*parent, true);
  } else {
    for (WindowHandle t : State().topLevel)
      if (WindowRecord* other = FindRecord(t)) MarkForPaint(*other, true);
  }
  MarkForPaint(r, true);
}

void NotifyQueueOf(WindowHandle window) {
  std::shared_ptr<ThreadQueue> q;
  {
    // The queue is copied as a shared pointer under the lock and notified after it, so it stays
    // alive even if the window is destroyed in between.
    std::lock_guard lock(WindowLock());
    if (WindowRecord* r = FindRecord(window)) q = r->queue;
  }
  if (q) Notify(*q);
}

void NotifyAllQueues() {
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard lock(WindowLock());
    // A thread usually owns many windows; the search keeps each queue in the list once. Caller's
    // changes are visible by then, as the lock has been released.
    for (auto& [_, r] : State().windows)
      if (std::find(queues.begin(), queues.end(), r->queue) == queues.end()) queues.push_back(r->queue);
  }
  for (auto& q : queues) Notify(*q);
}

// Collects the window, its children and its owned windows, parents before children.
void CollectForDestroy(WindowHandle window, std::vector<WindowHandle>& out) {
  WindowRecord* r = FindRecord(window);
  if (!r || r->destroying) return;
  // The mark is set before going deeper, so a window reached twice is listed once. It also makes a
  // second DestroyWindow, called from a WM_DESTROY handler, find nothing left to do.
  r->destroying = true;
  out.push_back(window);
  for (WindowHandle c : r->children) CollectForDestroy(c, out);
  if (!r->parent) {
    for (WindowHandle t : State().topLevel) {
      WindowRecord* owned = FindRecord(t);
      if (owned && owned->owner == window) CollectForDestroy(t, out);
    }
  }
}

// Searches depth first and answers a parent before its children, so the children paint over it. A
// hidden window rules out everything inside it. A window of another thread is passed over, but its
// children are still looked at.
WindowHandle PaintCandidate(WindowHandle w, std::thread::id thread) {
  WindowRecord* r = FindRecord(w);
  if (!r || !(r->style & WS_VISIBLE)) return {};
  if (r->needsPaint && r->queue->thread == thread) return w;
  for (WindowHandle c : r->children)
    if (WindowHandle found = PaintCandidate(c, thread)) return found;
  return {};
}

}  // namespace

// Recursive because functions that hold it call others that take it again, as EnableWindow does
// with IsSelfOrDescendant.
std::recursive_mutex& WindowLock() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The caller must hold WindowLock, and the pointer is good only as long as it does. A null or
// unknown handle gives null, which callers use to treat "no parent" and "parent gone" alike.
WindowRecord* FindRecord(WindowHandle window) {
  auto& windows = State().windows;
  auto it = windows.find(window.value);
  return it == windows.end() ? nullptr : it->second.get();
}

bool IsSelfOrDescendant(WindowHandle window, WindowHandle child) {
  std::lock_guard lock(WindowLock());
  // Climbs by parent only, so a dialog is not a descendant of the window that owns it.
  for (WindowHandle w = child; w;) {
    if (w == window) return true;
    WindowRecord* r = FindRecord(w);
    if (!r) return false;
    w = r->parent;
  }
  return false;
}

void SetExtra(WindowHandle window, std::unique_ptr<WindowExtra> extra) {
  std::lock_guard lock(WindowLock());
  if (WindowRecord* r = FindRecord(window)) r->extra = std::move(extra);
}

WindowHandle TakeWindowNeedingPaint(std::thread::id thread, WindowHandle filter) {
  std::lock_guard lock(WindowLock());
  auto take = [&](WindowHandle root) -> WindowHandle {
    WindowHandle w = PaintCandidate(root, thread);
    // The flag is cleared when the window is handed out, not after it has painted. An invalidation
    // made during painting therefore sets it again and leads to another round.
    if (w) FindRecord(w)->needsPaint = false;
    return w;
  };
  if (filter) return take(filter);
  for (WindowHandle t : State().topLevel)
    if (WindowHandle w = take(t)) return w;
  return {};
}

}  // namespace host

using host::FindRecord;
using host::State;
using host::WindowLock;
using host::WindowRecord;

bool RegisterWindowClass(std::u16string_view className, WindowProc proc) {
  std::lock_guard lock(WindowLock());
  // emplace leaves an existing class untouched, so the first procedure registered under a name
  // stays.
  auto [it, inserted] = State().classes.emplace(className, proc);
  if (!inserted) SetLastError(ERROR_CLASS_ALREADY_EXISTS);
  return inserted;
}

// The meaning of parent depends on the style: with WS_CHILD it is the containing window, otherwise
// the owner. The record is complete and listed before WM_CREATE is sent, so the handler can
// already use its handle and create children.
WindowHandle CreateWindowEx(std::uint32_t exStyle, std::u16string_view className, std::u16string_view text,
                            std::uint32_t style, int x, int y, int width, int height, WindowHandle parent, int id,
                            LPARAM createParam) {
  host::EnsureBuiltinClasses();
  WindowHandle handle;
  bool topLevel = !(style & WS_CHILD);
  {
    std::lock_guard lock(WindowLock());
    auto& state = State();
    auto cls = state.classes.find(className);
    if (cls == state.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return {};
    }
    // A child needs a living parent to be listed in. A top-level window gets by without an owner,
    // so its handle is not tested.
    if (!topLevel && !FindRecord(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return {};
    }
    auto r = std::make_unique<WindowRecord>();
    handle = WindowHandle{state.nextHandle};
    state.nextHandle += 4;
    r->handle = handle;
    r->className = std::u16string(className);
    r->proc = cls->second;
    r->style = style;
    r->exStyle = exStyle;
    r->text = std::u16string(text);
    // Negative sizes become 0: x 10 with width -5 gives left 10 and right 10.
    r->rect = Rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // Ties the window to the creating thread. From now on its messages are handled there,
    // whichever thread sends them.
    r->queue = host::CurrentQueue();
    r->needsPaint = r->needsErase = true;
    if (topLevel) {
      r->owner = parent;
      state.topLevel.push_back(handle);
    } else {
      r->id = id;
      r->parent = parent;
      FindRecord(parent)->children.push_back(handle);
    }
    state.windows.emplace(handle.value, std::move(r));
  }
  if (topLevel) host::TableAddWindow(handle, className, text);
  // A handler that answers -1 refuses the window. It is then taken down the usual way, so it also
  // gets WM_DESTROY and loses its table entry.
  if (SendMessage(handle, WM_CREATE, 0, createParam) == -1) {
    DestroyWindow(handle);
    return {};
  }
  SendMessage(handle, WM_SIZE, 0, MAKELPARAM(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)));
  if (topLevel && (style & WS_VISIBLE)) {
    std::lock_guard lock(WindowLock());
    // Only a visible top-level window takes over; creating a child or a hidden dialog leaves the
    // active window as it was.
    State().active = State().foreground = handle;
  }
  host::NotifyQueueOf(handle);
  return handle;
}

// Works in phases: list the doomed windows, tell them, take their records out under the lock, then
// release timers, table entries and surfaces. The order matters, because WM_DESTROY handlers may
// still read texts and call their controls.
bool DestroyWindow(WindowHandle window) {
  std::vector<WindowHandle> doomed;
  {
    std::lock_guard lock(WindowLock());
    if (!FindRecord(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    host::CollectForDestroy(window, doomed);
  }
  for (WindowHandle w : doomed) SendMessage(w, WM_DESTROY, 0, 0);
  // Takes over the records so that they outlive their table entries: the loop below still needs
  // queue and handle, and the records are freed only after the lock is released.
  std::vector<std::unique_ptr<WindowRecord>> freed;
  {
    std::lock_guard lock(WindowLock());
    auto& state = State();
    for (WindowHandle w : doomed) {
      auto it = state.windows.find(w.value);
      if (it == state.windows.end()) continue;
      WindowRecord& r = *it->second;
      if (WindowRecord* parent = FindRecord(r.parent)) std::erase(parent->children, w);
      std::erase(state.topLevel, w);
      if (state.focus == w) state.focus = {};
      if (state.active == w) state.active = {};
      if (state.foreground == w) state.foreground = {};
      if (r.parent) {
        if (WindowRecord* parent = FindRecord(r.parent)) parent->needsPaint = parent->needsErase = true;
      }
      freed.push_back(std::move(it->second));
      state.windows.erase(it);
    }
    if (!state.topLevel.empty()) {
      for (WindowHandle t : state.topLevel)
        if (WindowRecord* r = FindRecord(t)) host::MarkForPaint(*r, true);
      // The window in front of those left takes over. If B is active in the list A, B and goes
      // away, A becomes both active and foreground.
      if (!state.active) state.active = state.foreground = state.topLevel.back();
    }
  }
  for (auto& r : freed) {
    // The timers live in the queue of the owning thread and would otherwise outlast the handle
    // they name.
    host::KillWindowTimers(*r->queue, r->handle);
    if (!r->parent) {
      host::TableRemoveWindow(r->handle);
      host::DropWindowSurface(r->handle);
    }
  }
  host::NotifyAllQueues();
  return true;
}

LRESULT DefWindowProc(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      // A null lParam means empty text. The text is copied before the lock is taken.
      std::u16string text = lParam ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string();
      bool topLevel = false;
      {
        std::lock_guard lock(WindowLock());
        WindowRecord* r = FindRecord(window);
        if (!r) return 0;
        r->text = text;
        topLevel = !r->parent;
        host::MarkForPaint(*r, true);
      }
      // The window table keeps its own copy of top-level captions, so it has to be told of the
      // change; children are not listed there.
      if (topLevel) host::TableSetCaption(window, text);
      host::NotifyQueueOf(window);
      return 1;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(WindowLock());
      WindowRecord* r = FindRecord(window);
      if (!r || wParam == 0 || lParam == 0) return 0;
      // wParam counts the terminating zero. With "Demo" and room for 3, two characters are copied,
      // buffer[2] becomes 0 and the answer is 2. The test for 0 above keeps the subtraction from
      // wrapping round.
      std::size_t n = std::min<std::size_t>(r->text.size(), wParam - 1);
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      std::copy_n(r->text.begin(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case host::WM_GETTEXTLENGTH: {
      std::lock_guard lock(WindowLock());
      WindowRecord* r = FindRecord(window);
      return r ? static_cast<LRESULT>(r->text.size()) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard lock(WindowLock());
      if (WindowRecord* r = FindRecord(window)) {
        r->font = wParam;
        if (lParam) host::MarkForPaint(*r, true);
      }
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(WindowLock());
      WindowRecord* r = FindRecord(window);
      return r ? static_cast<LRESULT>(r->font) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND: {
      Rect client;
      GetClientRect(window, &client);
      FillRect(DeviceContext{static_cast<std::uint32_t>(wParam)}, client, GetStockObject(WHITE_BRUSH));
      return 1;
    }
    case WM_PAINT: {
      PaintStruct ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return 0;
  }
}

// Calls the given procedure directly, without a lookup or a change of thread. This is how a
// replacement procedure hands messages on to the one SetWindowLong returned to it.
LRESULT CallWindowProc(WindowProc proc, WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT SendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  CheckThreadTermination();
  WindowProc proc = nullptr;
  std::shared_ptr<host::ThreadQueue> queue;
  {
    std::lock_guard lock(WindowLock());
    WindowRecord* r = FindRecord(window);
    if (!r) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // Procedure and queue are copied so that the call happens without the lock. The handler may
    // take long or send messages to other threads, which need the lock to go on.
    proc = r->proc;
    queue = r->queue;
  }
  // On the window's own thread the message skips the queue and is handled at once, even in the
  // middle of another message.
  if (queue->thread == std::this_thread::get_id()) return proc ? proc(window, message, wParam, lParam) : 0;
  return host::SendAcrossThreads(queue, window, message, wParam, lParam);
}

bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  CheckThreadTermination();
  std::shared_ptr<host::ThreadQueue> queue;
  if (!window) {
    // Without a window the message goes to the calling thread's own queue, with a null handle in
    // it.
    queue = host::CurrentQueue();
  } else {
    std::lock_guard lock(WindowLock());
    WindowRecord* r = FindRecord(window);
    if (!r) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    queue = r->queue;
  }
  return host::PostToQueue(*queue, MSG{window, message, wParam, lParam, host::MessageTime()});
}

bool SetWindowText(WindowHandle window, std::u16string_view text) {
  if (host::IsRemote(window)) return false;
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // A view need not end in a zero, but WM_SETTEXT takes a zero-terminated text. The copy lives
  // until the send has returned, so the pointer holds for the handler.
  std::u16string copy(text);
  return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) != 0;
}

std::u16string GetWindowText(WindowHandle window) {
  if (host::IsRemote(window)) return host::TableCaption(window);
  if (!IsWindow(window)) return {};
  // Asked for by message rather than read from the record, so that a control keeping its own text
  // can answer for itself. InternalWindowText reads the record instead.
  LRESULT length = SendMessage(window, host::WM_GETTEXTLENGTH, 0, 0);
  std::u16string text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
  LRESULT got = SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // The text may change between the two messages, so the result is cut to what was really copied:
  // for "Demo" the length is 4, the buffer 5 and the result 4.
  text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, length)));
  return text;
}

int GetWindowTextLength(WindowHandle window) {
  if (host::IsRemote(window)) return static_cast<int>(host::TableCaption(window).size());
  return static_cast<int>(SendMessage(window, host::WM_GETTEXTLENGTH, 0, 0));
}

WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(dialog);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  // Looks at direct children only. When an identifier occurs twice, the child created first is
  // found.
  for (WindowHandle c : r->children) {
    WindowRecord* child = FindRecord(c);
    if (child && child->id == id) return c;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return {};
}

bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text) {
  WindowHandle item = GetDlgItem(dialog, id);
  return item && SetWindowText(item, text);
}

std::u16string GetDlgItemText(WindowHandle dialog, int id) {
  WindowHandle item = GetDlgItem(dialog, id);
  return item ? GetWindowText(item) : std::u16string();
}

bool IsWindow(WindowHandle window) {
  if (host::IsRemote(window)) return host::TableIsWindow(window);
  std::lock_guard lock(WindowLock());
  return FindRecord(window) != nullptr;
}

// 0 is both a possible value and the answer on failure, so only the last error tells an unknown
// window or index apart.
LPARAM GetWindowLong(WindowHandle window, int index) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LPARAM>(r->proc);
    case GWL_ID: return r->id;
    case GWL_STYLE: return static_cast<LPARAM>(r->style);
    case GWL_EXSTYLE: return static_cast<LPARAM>(r->exStyle);
    case GWL_USERDATA: return r->userData;
    case DWL_MSGRESULT: return r->dialogSlots[0];
    case DWL_DLGPROC: return r->dialogSlots[1];
    case DWL_USER: return r->dialogSlots[2];
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

LPARAM SetWindowLong(WindowHandle window, int index, LPARAM value) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Stores the new value and answers the old one. The slots have different types, so both
  // conversions happen here and in the calls.
  auto swap = [&](auto& slot, auto v) {
    LPARAM old = static_cast<LPARAM>(slot);
    slot = v;
    return old;
  };
  switch (index) {
    case GWL_WNDPROC: {
      LPARAM old = reinterpret_cast<LPARAM>(r->proc);
      r->proc = reinterpret_cast<WindowProc>(value);
      return old;
    }
    case GWL_ID: return swap(r->id, static_cast<int>(value));
    case GWL_STYLE: {
      LPARAM old = swap(r->style, static_cast<std::uint32_t>(value));
      // The style holds the visible and disabled bits, so a change can alter how the window looks.
      // Unlike EnableWindow, no WM_ENABLE is sent.
      host::MarkForPaint(*r, true);
      return old;
    }
    case GWL_EXSTYLE: return swap(r->exStyle, static_cast<std::uint32_t>(value));
    case GWL_USERDATA: return swap(r->userData, value);
    case DWL_MSGRESULT: return swap(r->dialogSlots[0], value);
    case DWL_DLGPROC: return swap(r->dialogSlots[1], value);
    case DWL_USER: return swap(r->dialogSlots[2], value);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

namespace host {

std::u16string InternalWindowText(WindowHandle window) {
  // Sends no message, so it needs nothing from the window's thread and does not wait for it.
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  return r ? r->text : std::u16string();
}

}  // namespace host

std::u16string GetClassName(WindowHandle window) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  return r ? r->className : std::u16string();
}

int GetDlgCtrlID(WindowHandle window) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  return r ? r->id : 0;
}

WindowHandle GetWindow(WindowHandle window, std::uint32_t relation) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  switch (relation) {
    case GW_CHILD: return r->children.empty() ? WindowHandle{} : r->children.front();
    case GW_OWNER: return r->owner;
    case GW_HWNDNEXT: {
      // A window without a parent has the top-level list as its siblings, where next means one
      // step closer to the front. The last sibling gives null.
      const std::vector<WindowHandle>* siblings = &State().topLevel;
      if (WindowRecord* parent = FindRecord(r->parent)) siblings = &parent->children;
      auto it = std::find(siblings->begin(), siblings->end(), window);
      if (it == siblings->end() || ++it == siblings->end()) return {};
      return *it;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return {};
  }
}

WindowHandle GetParent(WindowHandle window) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) return {};
  // For a top-level window this is the owner, so a non-null answer does not prove that the window
  // lies inside another. Callers that need this look at WS_CHILD first.
  return r->parent ? r->parent : r->owner;
}

std::vector<WindowHandle> TopLevelWindows() {
  // Returns a copy that can be walked without the lock, though a window in it may be gone by the
  // time it is used.
  std::lock_guard lock(WindowLock());
  return State().topLevel;
}

// The answer is whether the window was disabled before the call, not whether the call worked.
bool EnableWindow(WindowHandle window, bool enable) {
  if (host::IsRemote(window)) {
    bool wasDisabled = !host::TableIsEnabled(window);
    host::TableEnable(window, enable);
    return wasDisabled;
  }
  bool wasDisabled;
  {
    std::lock_guard lock(WindowLock());
    WindowRecord* r = FindRecord(window);
    if (!r) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    wasDisabled = (r->style & WS_DISABLED) != 0;
    // Nothing to change, so neither repaint nor WM_ENABLE: a window that is disabled and gets
    // enable false has true on both sides.
    if (wasDisabled == !enable) return wasDisabled;
    r->style = enable ? (r->style & ~WS_DISABLED) : (r->style | WS_DISABLED);
    host::MarkForPaint(*r, true);
    // Focus may not stay on a disabled window or on anything inside it.
    if (!enable && host::IsSelfOrDescendant(window, State().focus)) State().focus = {};
  }
  SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  host::NotifyQueueOf(window);
  return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) {
  if (host::IsRemote(window)) return host::TableIsEnabled(window);
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  // Looks at the window's own style only; a control in a disabled dialog still counts as enabled.
  // An unknown window does not.
  return r && !(r->style & WS_DISABLED);
}

bool ShowWindow(WindowHandle window, int command) {
  bool wasVisible;
  {
    std::lock_guard lock(WindowLock());
    WindowRecord* r = FindRecord(window);
    if (!r) return false;
    wasVisible = (r->style & WS_VISIBLE) != 0;
    // Any command but SW_HIDE shows the window. The answer is its visibility before the call.
    bool show = command != SW_HIDE;
    if (show == wasVisible) return wasVisible;
    r->style = show ? (r->style | WS_VISIBLE) : (r->style & ~WS_VISIBLE);
    host::InvalidateAround(*r);
    if (!show && host::IsSelfOrDescendant(window, State().focus)) State().focus = {};
  }
  // Hiding or showing also flags windows around this one, which may belong to other threads, so
  // all queues are woken.
  host::NotifyAllQueues();
  return wasVisible;
}

bool IsWindowVisible(WindowHandle window) {
  std::lock_guard lock(WindowLock());
  // Every parent on the way up must be visible as well: a control on a hidden page is hidden
  // whatever its own style says.
  for (WindowHandle w = window; w;) {
    WindowRecord* r = FindRecord(w);
    if (!r || !(r->style & WS_VISIBLE)) return false;
    w = r->parent;
  }
  return true;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Point origin = host::OriginOf(*r);
  *rect = Rect{origin.x, origin.y, origin.x + r->rect.Width(), origin.y + r->rect.Height()};
  return true;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *rect = Rect{0, 0, r->rect.Width(), r->rect.Height()};
  return true;
}

Point ClientToScreen(WindowHandle window, Point p) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  // An unknown window leaves the point as it is. Otherwise 3,4 in a window at 25,66 becomes 28,70.
  if (!r) return p;
  Point origin = host::OriginOf(*r);
  return Point{p.x + origin.x, p.y + origin.y};
}

Point ScreenToClient(WindowHandle window, Point p) {
  std::lock_guard lock(WindowLock());
  WindowRecord* r = FindRecord(window);
  if (!r) return p;
  Point origin = host::OriginOf(*r);
  return Point{p.x - origin.x, p.y - origin.y};
}

// Position is relative to the parent for a child and to the screen for a top-level window. The
// window to insert after is not used, so the stacking order stays the same.
bool SetWindowPos(WindowHandle window, WindowHandle, int x, int y, int width, int height, std::uint32_t flags) {
  bool resized = false;
  Rect now;
  {
    std::lock_guard lock(WindowLock());
    WindowRecord* r = FindRecord(window);
    if (!r) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    host::InvalidateAround(*r);
    Rect old = r->rect;
    if (!(flags & SWP_NOMOVE)) r->rect = Rect{x, y, x + old.Width(), y + old.Height()};
    if (!(flags & SWP_NOSIZE)) r->rect.right = r->rect.left + std::max(width, 0), r->rect.bottom = r->rect.top + std::max(height, 0);
    if (flags & SWP_SHOWWINDOW) r->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) r->style &= ~WS_VISIBLE;
    // Compares sizes rather than flags, so a call that asks for the present size, or a mere move,
    // sends no WM_SIZE.
    resized = r->rect.Width() != old.Width() || r->rect.Height() != old.Height();
    now = r->rect;
    host::InvalidateAround(*r);
  }
  if (resized)
    SendMessage(window, WM_SIZE, 0,
                MAKELPARAM(static_cast<std::uint16_t>(now.Width()), static_cast<std::uint16_t>(now.Height())));
  host::NotifyAllQueues();
  return true;
}

bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool) {
  return SetWindowPos(window, {}, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

DeferHandle BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::lock_guard lock(WindowLock());
  std::uint32_t id = State().nextBatch++;
  // The count only reserves room; more windows can be added. Batch numbers start at 1, so a null
  // handle means failure.
  State().batches[id].reserve(static_cast<std::size_t>(count));
  return DeferHandle{id};
}

DeferHandle DeferWindowPos(DeferHandle batch, WindowHandle window, WindowHandle, int x, int y, int width, int height,
                           std::uint32_t flags) {
  std::lock_guard lock(WindowLock());
  auto it = State().batches.find(batch.value);
  WindowRecord* r = FindRecord(window);
  if (it == State().batches.end() || !r) {
    SetLastError(r ? ERROR_INVALID_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  // Flags are resolved here against the present rect, because the batch stores a full target. A 50
  // by 20 window sent to 30,40 with SWP_NOSIZE is stored as 30,40,80,60; nothing moves yet.
  Rect target = r->rect;
  if (!(flags & SWP_NOMOVE)) target = Rect{x, y, x + target.Width(), y + target.Height()};
  if (!(flags & SWP_NOSIZE)) target.right = target.left + width, target.bottom = target.top + height;
  it->second.emplace_back(window, target);
  return batch;
}

bool EndDeferWindowPos(DeferHandle batch) {
  std::vector<std::pair<WindowHandle, Rect>> moves;
  {
    std::lock_guard lock(WindowLock());
    auto it = State().batches.find(batch.value);
    if (it == State().batches.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // The batch is taken out before the moves, so its handle works once, and the moves run without
    // the lock because each may send WM_SIZE.
    moves = std::move(it->second);
    State().batches.erase(it);
  }
  bool ok = true;
  // The call stands left of ok, so the remaining windows are still moved after one has failed.
  for (auto& [w, r] : moves) ok = SetWindowPos(w, {}, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER) && ok;
  return ok;
}

WindowHandle SetFocus(WindowHandle window) {
  WindowHandle old;
  {
    std::lock_guard lock(WindowLock());
    old = State().focus;
    if (window && !FindRecord(window)) return {};
    if (old == window) return old;
    // The new focus is stored before the messages go out, so a handler that asks GetFocus sees it.
    // The old window hears first. A null window just clears the focus, and setting the same window
    // again sends nothing.
    State().focus = window;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, window.value, 0);
  if (window) SendMessage(window, WM_SETFOCUS, old.value, 0);
  return old;
}

WindowHandle GetFocus() {
  std::lock_guard lock(WindowLock());
  return State().focus;
}

WindowHandle SetActiveWindow(WindowHandle window) {
  std::lock_guard lock(WindowLock());
  WindowHandle old = State().active;
  // An unknown window leaves the active one in place. No messages are sent, and the foreground
  // window does not change.
  if (FindRecord(window)) State().active = window;
  return old;
}

WindowHandle GetActiveWindow() {
  std::lock_guard lock(WindowLock());
  return State().active;
}

WindowHandle FindWindow(std::u16string_view className, std::u16string_view caption) {
  {
    std::lock_guard lock(WindowLock());
    for (WindowHandle t : State().topLevel) {
      WindowRecord* r = FindRecord(t);
      if (!r) continue;
      // An empty class name or caption matches any window. This process's windows are tried first,
      // then the window table.
      if (!className.empty() && CompareNoCase(r->className, className) != 0) continue;
      if (!caption.empty() && CompareNoCase(r->text, caption) != 0) continue;
      return t;
    }
  }
  return host::TableFindWindow(className, caption);
}

bool SetForegroundWindow(WindowHandle window) {
  // Callers may pass a handle with its lowest bit set: 0x15 means window 0x14.
  window.value &= ~1u;
  if (host::IsRemote(window)) return host::TableRequestForeground(window);
  {
    std::lock_guard lock(WindowLock());
    auto& state = State();
    if (!FindRecord(window)) return false;
    // The window and the windows it owns come to the front, in that order.
    auto moveToFront = [&](WindowHandle w) {
      std::erase(state.topLevel, w);
      state.topLevel.push_back(w);
    };
    moveToFront(window);
    // Walks a copy because moving entries changes the list. With A, B, C and C owned by A, raising
    // A gives B, C, A, and then C follows to make B, A, C.
    for (WindowHandle t : std::vector<WindowHandle>(state.topLevel)) {
      WindowRecord* r = FindRecord(t);
      if (r && r->owner == window) moveToFront(t);
    }
    state.foreground = window;
    // The active window is the last one moved, so C in that example, while the foreground window
    // stays the one asked for.
    state.active = state.topLevel.back();
    for (WindowHandle t : state.topLevel)
      if (WindowRecord* r = FindRecord(t)) host::MarkForPaint(*r, true);
  }
  host::NotifyAllQueues();
  return true;
}

WindowHandle GetForegroundWindow() {
  std::lock_guard lock(WindowLock());
  return State().foreground;
}

bool InvalidateRect(WindowHandle window, const Rect*, bool erase) {
  {
    std::lock_guard lock(WindowLock());
    WindowRecord* r = FindRecord(window);
    if (!r) return false;
    // The rectangle is not used; the whole window and its children are flagged. Painting itself
    // happens later on the window's thread.
    host::MarkForPaint(*r, erase);
  }
  host::NotifyQueueOf(window);
  return true;
}

bool UpdateWindow(WindowHandle window) {
  // Paints the window and its children now instead of waiting for an empty queue.
  for (;;) {
    WindowHandle w;
    {
      std::lock_guard lock(WindowLock());
      WindowRecord* r = FindRecord(window);
      if (!r) return false;
      // Only windows of the calling thread are found, so from another thread this returns true
      // without painting.
      w = host::PaintCandidate(window, std::this_thread::get_id());
      if (!w) return true;
      // Clearing the flag before sending lets the loop move on to the next window. The record is
      // looked up again on every turn because a paint handler may destroy the window.
      FindRecord(w)->needsPaint = false;
    }
    SendMessage(w, WM_PAINT, 0, 0);
  }
}

}  // namespace ce
