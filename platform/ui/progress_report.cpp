#include "platform/ui/progress_report.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

namespace ce::host {
namespace {

std::mutex gLineMutex;
bool gLineOpen = false;  // a progress line without its newline yet

bool IsPercent(std::u16string_view text) {
  if (text.size() < 2 || text.size() > 4 || text.back() != u'%') return false;
  for (char16_t c : text.substr(0, text.size() - 1))
    if (c < u'0' || c > u'9') return false;
  return true;
}

// The status without a percent it may end in ("Checking the backup...... 42%"),
// so that a status counting up is one status.
std::u16string_view StatusKey(std::u16string_view status) {
  const std::size_t space = status.find_last_of(u' ');
  return space != std::u16string_view::npos && IsPercent(status.substr(space + 1)) ? status.substr(0, space) : status;
}

struct ProgressView {
  std::u16string caption;
  std::u16string status;
  std::u16string percent;
};

// The progress dialog on top of the screen, read without sending it a message
// (a message would count as input and wait for a busy program).
bool ReadProgressDialog(ProgressView* view) {
  const WindowHandle top = TopDialog();
  if (!top) return false;
  WindowHandle bar;
  for (WindowHandle c = GetWindow(top, GW_CHILD); c && !bar; c = GetWindow(c, GW_HWNDNEXT))
    if (CompareNoCase(GetClassName(c), kProgressClassName) == 0 && IsWindowVisible(c)) bar = c;
  if (!bar) return false;
  Rect barRect;
  GetWindowRect(bar, &barRect);
  int statusTop = -1;
  *view = {InternalWindowText(top), {}, {}};
  for (WindowHandle c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (CompareNoCase(GetClassName(c), kStaticClassName) != 0 || !IsWindowVisible(c)) continue;
    const std::u16string text = InternalWindowText(c);
    Rect r;
    GetWindowRect(c, &r);
    if (IsPercent(text)) {
      view->percent = text;
    } else if (r.top < barRect.top && r.top > statusTop) {
      statusTop = r.top;
      view->status = text;
    }
  }
  return true;
}

void Watch() {
  std::u16string shown;  // what the open line shows
  std::u16string shownKey;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ProgressView view;
    const bool up = ReadProgressDialog(&view);
    std::lock_guard lock(gLineMutex);
    if (!up) {
      if (gLineOpen) std::fputs("\n", stderr);
      gLineOpen = false;
      shown.clear();
      continue;
    }
    std::u16string line = view.caption + u": " + view.status + (view.percent.empty() ? u"" : u"  " + view.percent);
    if (gLineOpen && line == shown) continue;
    const std::u16string key(StatusKey(view.status));
    if (gLineOpen && key != shownKey) std::fputs("\n", stderr);
    std::fprintf(stderr, "\r%s\033[K", ToUtf8(line).c_str());
    std::fflush(stderr);
    gLineOpen = true;
    shown = std::move(line);
    shownKey = key;
  }
}

}  // namespace

void StartProgressReport() {
  if (isatty(STDERR_FILENO) != 1) return;
  std::thread(Watch).detach();
}

void ReportLine(const std::string& text) {
  std::lock_guard lock(gLineMutex);
  if (gLineOpen) std::fputs("\n", stderr);
  gLineOpen = false;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace ce::host
