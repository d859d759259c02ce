// Date and time pickers ("SysDateTimePick32"). With DTS_TIMEFORMAT the field
// shows the time as "h:mm:ss AM" with up and down arrows at its right: a tap on
// a part (hours, minutes, seconds, AM/PM) selects it, the arrows and the arrow
// keys change the selected part. Without it the field shows the date.
#include <algorithm>
#include <cstdio>

#include "platform/kernel/clock.h"
#include "platform/ui/controls/control_common.h"
#include "platform/ui/dialog.h"

namespace ce::host {
namespace {

// Draws and edits a SystemTime held in the control's own state. DateTimeProc routes taps to OnTap
// and arrow keys to Change, which alters the time and requests a repaint. Paint and OnTap both lay
// the field out from Parts and ArrowWidth, so what is drawn and what a tap hits come from the same
// texts. The enum order must match the even entries of Parts, because both functions turn an entry
// index into a part by halving it.
enum Part { kHour, kMinute, kSecond, kAmPm, kPartCount };

struct DateTimeState {
  SystemTime time;
  int part = kHour;
};

bool IsTime(WindowHandle w) {
  // The whole mask is compared, so a field with only some of the DTS_TIMEFORMAT bits still counts
  // as a date field.
  return (static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE)) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
}

// The field's parts as texts, in display order.
std::vector<std::u16string> Parts(WindowHandle w, const SystemTime& t) {
  auto text = [](const char* format, int v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, v);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
  };
  if (!IsTime(w)) return {text("%d", t.month), u"/", text("%d", t.day), u"/", text("%d", t.year)};
  // Hour 0 shows as 12 (AM), 12 as 12 (PM) and 15 as 3 (PM).
  int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  // Values sit at even indices and separators at odd ones: 0 hour, 2 minute, 4 second, 6 AM/PM.
  return {text("%d", hour12), u":", text("%02d", t.minute), u":", text("%02d", t.second), u" ",
          t.hour < 12 ? u"AM" : u"PM"};
}

// Returns 0 for a date field, which callers also read as "no arrows".
int ArrowWidth(WindowHandle w) {
  Rect r;
  GetClientRect(w, &r);
  return IsTime(w) ? std::min(r.Height(), 16 * DpiScale()) : 0;
}

// Each part wraps on its own without a carry: one minute up from 10:59 gives 10:00. The date is
// never touched.
void Change(WindowHandle w, DateTimeState& s, int delta) {
  SystemTime& t = s.time;
  switch (s.part) {
    // Adding 24 first keeps the sum from going negative: from hour 0, a delta of -1 gives 23.
    case kHour: t.hour = static_cast<std::uint16_t>((t.hour + 24 + delta) % 24); break;
    case kMinute: t.minute = static_cast<std::uint16_t>((t.minute + 60 + delta) % 60); break;
    case kSecond: t.second = static_cast<std::uint16_t>((t.second + 60 + delta) % 60); break;
    // AM/PM flips by 12 hours whatever the delta: 15 becomes 3, and 3 becomes 15.
    default: t.hour = static_cast<std::uint16_t>((t.hour + 12) % 24); break;
  }
  InvalidateRect(w, nullptr, true);
}

void Paint(WindowHandle w, const DateTimeState& s) {
  bool focused = GetFocus() == w;
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    FillRect(dc, r, IsWindowEnabled(w) ? GetStockObject(WHITE_BRUSH) : GetSysColorBrush(COLOR_BTNFACE));
    DrawFrame(dc, r, RGB(0, 0, 0));
    int x = 3 * DpiScale();
    std::vector<std::u16string> parts = Parts(w, s.time);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      int width = TextWidthIn(w, parts[i]);
      bool selected = focused && IsTime(w) && i % 2 == 0 && static_cast<int>(i / 2) == s.part;
      if (selected) FillRect(dc, Rect{x, 2, x + width, r.bottom - 2}, GetSysColorBrush(COLOR_HIGHLIGHT));
      DrawLabel(dc, w, parts[i], Rect{x, 0, x + width + 1, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
      x += width;
    }
    if (int a = ArrowWidth(w)) {
      Rect up{r.right - a, 0, r.right, r.Height() / 2}, down{r.right - a, r.Height() / 2, r.right, r.bottom};
      for (const Rect& b : {up, down}) {
        FillRect(dc, b, GetSysColorBrush(COLOR_BTNFACE));
        DrawFrame(dc, b, RGB(0, 0, 0));
      }
      DrawArrow(dc, up, true, RGB(0, 0, 0));
      DrawArrow(dc, down, false, RGB(0, 0, 0));
    }
  });
}

void OnTap(WindowHandle w, DateTimeState& s, int x, int y) {
  SetFocus(w);
  Rect r;
  GetClientRect(w, &r);
  // The arrows are tested first, so a tap on them steps the current part without selecting
  // another.
  if (int a = ArrowWidth(w); a && x >= r.right - a) {
    Change(w, s, y < r.Height() / 2 ? 1 : -1);
    return;
  }
  if (!IsTime(w)) return;
  int left = 3;
  std::vector<std::u16string> parts = Parts(w, s.time);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    int width = TextWidthIn(w, parts[i]);
    // A tap on a separator fails here and matches the next value, so the first colon selects the
    // minutes. A tap past the last text leaves the part as it was.
    if (i % 2 == 0 && x < left + width) {
      s.part = static_cast<int>(i / 2);
      break;
    }
    left += width;
  }
  InvalidateRect(w, nullptr, true);
}

LRESULT DateTimeProc(WindowHandle w, DateTimeState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      s.time = GetLocalTime();
      s.time.milliseconds = 0;
      return 0;
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    // Asks the dialog's keyboard handling to leave the arrow keys to this control instead of
    // moving the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case DTM_GETSYSTEMTIME:
      if (!lParam) return -1;
      *reinterpret_cast<SystemTime*>(lParam) = s.time;
      return GDT_VALID;
    case DTM_SETSYSTEMTIME:
      // Anything but GDT_VALID with a non-null pointer is refused with 0, and the stored time
      // stays unchanged.
      if (wParam != static_cast<WPARAM>(GDT_VALID) || !lParam) return 0;
      s.time = *reinterpret_cast<const SystemTime*>(lParam);
      InvalidateRect(w, nullptr, true);
      return 1;
    case WM_LBUTTONDOWN:
      OnTap(w, s, static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) Change(w, s, wParam == VK_UP ? 1 : -1);
      if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        // Left adds 3 modulo 4, which steps back one without going negative: from kHour (0) it
        // lands on kAmPm (3).
        s.part = (s.part + (wParam == VK_RIGHT ? 1 : kPartCount - 1)) % kPartCount;
        InvalidateRect(w, nullptr, true);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(w, nullptr, true); return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterDateTimeClass() { RegisterWindowClass(kDateTimeClassName, ControlProc<DateTimeState, DateTimeProc>); }

}  // namespace ce::host
