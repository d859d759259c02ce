/*
 * Turns pen and key input into messages posted to windows, and lets another thread steer the
 * threads that own windows. A pen point is matched against top-level windows from the topmost down
 * and then against their children; the window pressed is remembered so that the release can follow
 * it. Painting, waiting and quitting start from the list of top-level windows and reach each
 * thread through a window or its queue. Where both locks are needed, the window lock is taken
 * before a queue's mutex.
 */
#include "platform/ui/input.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell_host.h"
#include "platform/ui/window_internal.h"

namespace ce::host {
namespace {

// Later children lie on top of earlier ones (radio buttons inside a group box).
WindowHandle DeepestAt(WindowHandle w, Point screen) {
  std::vector<WindowHandle> children;
  for (WindowHandle c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Rect r;
    // The first hit from the top decides and its siblings are not tried. Disabled windows are hit
    // too, so they swallow a tap instead of letting it through to what lies below; Send then
    // refuses it.
    if (IsWindowVisible(*it) && GetWindowRect(*it, &r) && r.Contains(screen)) return DeepestAt(*it, screen);
  }
  return w;
}

bool EnabledWithAncestors(WindowHandle w) {
  // Climbs only from windows with WS_CHILD, so a disabled parent of a window without that style
  // does not block it.
  for (; w; w = (GetWindowLong(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : WindowHandle{})
    if (!IsWindowEnabled(w)) return false;
  return true;
}

bool OverDoneButton(Point p) {
  // The button's area is one and a half bar heights wide: with a bar of 26 on a screen 240 wide it
  // starts at x = 201.
  int bar = BarHeight();
  return p.y < bar && p.x >= ScreenWidth() - bar * 3 / 2 && DoneButtonOwner();
}

WindowHandle gPressed;  // the window that got the last pen-down

bool Send(WindowHandle target, std::uint32_t message, Point screen) {
  if (!target || !EnabledWithAncestors(target)) return false;
  Point p = ScreenToClient(target, screen);
  // Coordinates are cut to 16 bits. A release left of the pressed window, at x = -3, travels as
  // 0xFFFD, so the receiver has to read them as signed.
  return PostMessage(target, message, message == WM_LBUTTONDOWN ? 1 : 0,
                     MAKELPARAM(static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y)));
}

std::set<std::thread::id> WindowThreads(std::vector<WindowHandle>* oneWindowEach) {
  std::set<std::thread::id> threads;
  std::lock_guard lock(WindowLock());
  for (WindowHandle t : TopLevelWindows()) {
    WindowRecord* r = FindRecord(t);
    // The insert succeeds only for a thread's first window, which keeps oneWindowEach to one entry
    // per live thread; the pointer may be null.
    if (r && r->queue->alive && threads.insert(r->queue->thread).second && oneWindowEach) oneWindowEach->push_back(t);
  }
  return threads;
}

}  // namespace

WindowHandle WindowAt(Point screen) {
  if (screen.y < BarHeight()) return {};
  std::vector<WindowHandle> tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Rect r;
    if (IsWindowVisible(*it) && GetWindowRect(*it, &r) && r.Contains(screen)) return DeepestAt(*it, screen);
  }
  return {};
}

bool PenDown(Point screen) {
  // The button acts on release, so the press only reports that it hit something.
  if (OverDoneButton(screen)) return true;
  gPressed = WindowAt(screen);
  return Send(gPressed, WM_LBUTTONDOWN, screen);
}

bool PenUp(Point screen) {
  if (OverDoneButton(screen)) {
    // The taskbar ignores taps while it is disabled.
    WindowHandle taskbar = FindWindow(u"HHTaskBar", u"");
    return (!taskbar || IsWindowEnabled(taskbar)) && PressDone();
  }
  // The release goes to the window that was pressed, as a captured pen does.
  WindowHandle target = gPressed && IsWindow(gPressed) ? gPressed : WindowAt(screen);
  gPressed = {};
  return Send(target, WM_LBUTTONUP, screen);
}

bool Tap(Point screen) {
  bool down = PenDown(screen);
  // PenUp has to stand first: after a successful press, the short-circuit would otherwise skip the
  // release.
  return PenUp(screen) || down;
}

bool KeyPress(std::uint32_t key) {
  WindowHandle focus = GetFocus();
  return focus && PostMessage(focus, WM_KEYDOWN, key, 0);
}

bool TypeCharacter(char16_t c) {
  WindowHandle focus = GetFocus();
  return focus && PostMessage(focus, WM_CHAR, c, 0);
}

void PaintNow() {
  std::vector<WindowHandle> windows;
  WindowThreads(&windows);
  // The window lock was released when WindowThreads returned, so the receiving threads can take it
  // while this one waits for their answers.
  for (WindowHandle w : windows) SendMessage(w, kPaintNowMessage, 0, 0);
}

bool WaitForIdle(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool idle = true;
    {
      std::lock_guard lock(WindowLock());
      for (WindowHandle t : TopLevelWindows()) {
        WindowRecord* r = FindRecord(t);
        if (!r) continue;
        std::lock_guard queueLock(r->queue->mutex);
        // Queues of ended threads are left out, since messages remaining there would keep this
        // from ever being idle.
        if (r->queue->alive) idle = idle && r->queue->posted.empty() && r->queue->sent.empty();
      }
    }
    if (idle) {
      PaintNow();
      return true;
    }
    // Checked after looking at the queues, so even a timeout of 0 gets one look.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void RotateScreen() {
  // Both arguments are read before the call, so 240 by 320 becomes 320 by 240 without a temporary.
  SetScreenSize(ScreenHeight(), ScreenWidth());
  ScreenSizeChanged();
  for (WindowHandle t : TopLevelWindows()) InvalidateRect(t, nullptr, true);
}

void QuitEverywhere(int exitCode) {
  // Shared ownership keeps the queues alive after the window lock is released. A thread with
  // several top-level windows appears several times and just gets the same request again.
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard lock(WindowLock());
    for (WindowHandle t : TopLevelWindows())
      if (WindowRecord* r = FindRecord(t)) queues.push_back(r->queue);
  }
  for (auto& q : queues) {
    std::lock_guard lock(q->mutex);
    // The request is stored under the mutex before the notification, so a woken thread finds it in
    // place.
    q->quit = true;
    q->quitCode = exitCode;
    q->changes++;
    q->wake.notify_all();
  }
}

WindowHandle TopDialog() {
  std::vector<WindowHandle> tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (IsWindowVisible(*it) && GetClassName(*it) == kDialogClass) return *it;
  return {};
}

WindowHandle FindPage(std::u16string_view name) {
  std::vector<WindowHandle> tops = TopLevelWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (!IsWindowVisible(*it)) continue;
    // The caption must match exactly. An empty name can match only an empty caption, not a window
    // that has no template name.
    if (GetWindowText(*it) == name || (!name.empty() && CompareNoCase(DialogTemplateName(*it), name) == 0)) return *it;
  }
  return {};
}

}  // namespace ce::host
