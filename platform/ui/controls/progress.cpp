// Progress bars ("msctls_progress32"): a range (0 to 100 unless set), a position
// drawn as a filled bar, set directly (PBM_SETPOS), by a delta or by steps.
#include <algorithm>
#include <utility>

#include "platform/ui/controls/control_common.h"

namespace ce::host {
namespace {

struct ProgressState {
  int low = 0;
  int high = 100;
  int position = 0;
  int step = 10;
};

// Moves to position (kept inside the range) and returns the previous one.
LRESULT MoveTo(WindowHandle w, ProgressState& s, int position) {
  int old = s.position;
  s.position = std::clamp(position, s.low, std::max(s.low, s.high));
  if (s.position != old) InvalidateRect(w, nullptr, false);
  return old;
}

void Paint(WindowHandle w, const ProgressState& s) {
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    FillRect(dc, r, GetStockObject(WHITE_BRUSH));
    DrawFrame(dc, r, RGB(0, 0, 0));
    int span = std::max(s.high - s.low, 1);
    int filled = (r.Width() - 2) * (s.position - s.low) / span;
    FillRect(dc, Rect{1, 1, 1 + filled, r.bottom - 1}, GetSysColorBrush(COLOR_HIGHLIGHT));
  });
}

LRESULT ProgressProc(WindowHandle w, ProgressState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    case PBM_SETRANGE: {
      LRESULT old = MAKELPARAM(static_cast<std::uint16_t>(s.low), static_cast<std::uint16_t>(s.high));
      s.low = LOWORD(static_cast<std::uintptr_t>(lParam));
      s.high = HIWORD(static_cast<std::uintptr_t>(lParam));
      MoveTo(w, s, s.position);
      InvalidateRect(w, nullptr, false);
      return old;
    }
    case PBM_SETPOS: return MoveTo(w, s, static_cast<int>(static_cast<std::intptr_t>(wParam)));
    case PBM_DELTAPOS: return MoveTo(w, s, s.position + static_cast<int>(static_cast<std::intptr_t>(wParam)));
    case PBM_SETSTEP: return std::exchange(s.step, static_cast<int>(static_cast<std::intptr_t>(wParam)));
    case PBM_STEPIT: {
      // Stepping past the end wraps around to the start, as the device's bar does.
      int next = s.position + s.step;
      if (next > s.high) next = s.low + (next - s.high);
      return MoveTo(w, s, next);
    }
    case PBM_GETPOS: return s.position;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterProgressClass() { RegisterWindowClass(kProgressClassName, ControlProc<ProgressState, ProgressProc>); }

}  // namespace ce::host
