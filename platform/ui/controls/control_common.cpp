/*
 * Gives the controls their notifying, measuring, drawing and list-editing steps without keeping
 * state here: what a function needs, it asks of the window or takes as a parameter. The font comes
 * from the control and the background from its parent. LineHeight and TextWidthIn use the same
 * font lookup as PaintControl, so measured and painted text agree. DrawScrollBar and ScrollBarTap
 * share one left edge and one test for whether the rows fit; they have to change together, or taps
 * would miss the bar that is drawn.
 */
#include "platform/ui/controls/control_common.h"

#include <algorithm>

#include "platform/kernel/device_paths.h"
#include "platform/ui/font_engine.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"

namespace ce::host {

// SendMessage returns only after the parent has handled the command, and that handler may have
// destroyed the control. Identifier 1014 with code 1 arrives as wParam 0x000103F6.
void NotifyParent(WindowHandle control, std::uint16_t code) {
  WindowHandle parent = GetParent(control);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(GetDlgCtrlID(control)), code),
              static_cast<LPARAM>(control.value));
}

GdiObject ControlFont(WindowHandle control) {
  // A handle of 0 means no font was set. The font returned is borrowed: callers select it and do
  // not delete it.
  auto font = static_cast<std::uint32_t>(SendMessage(control, WM_GETFONT, 0, 0));
  return font ? GdiObject{font} : GetStockObject(SYSTEM_FONT);
}

GdiObject ControlBackground(WindowHandle control, DeviceContext dc) {
  WindowHandle parent = GetParent(control);
  auto brush = parent ? static_cast<std::uint32_t>(
                            SendMessage(parent, WM_CTLCOLORSTATIC, dc.value, static_cast<LPARAM>(control.value)))
                      : 0u;
  return brush ? GdiObject{brush} : GetSysColorBrush(COLOR_STATIC);
}

// Whole division: 96 and 144 dpi give 1 and 192 gives 2; below 96 it would give 0, which max
// raises to 1.
int DpiScale() { return std::max(1, ScreenDpi() / 96); }

void DrawFrame(DeviceContext dc, const Rect& r, COLORREF colour) {
  GdiObject brush = CreateSolidBrush(colour);
  // A rectangle's right and bottom lie just outside it, so with a bottom of 5 the last row filled
  // is 4.
  FillRect(dc, Rect{r.left, r.top, r.right, r.top + 1}, brush);
  FillRect(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, brush);
  FillRect(dc, Rect{r.left, r.top, r.left + 1, r.bottom}, brush);
  FillRect(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, brush);
  DeleteObject(brush);
}

// Draws with the font already selected in dc, which PaintControl sees to, and leaves the text
// colour and background mode changed.
void DrawLabel(DeviceContext dc, WindowHandle control, std::u16string_view text, Rect r, std::uint32_t format,
               COLORREF colour) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(control) ? colour : GetSysColor(COLOR_GRAYTEXT));
  DrawText(dc, text, &r, format);
}

void DrawTick(DeviceContext dc, const Rect& box, COLORREF colour) {
  GdiObject pen = CreatePen(PS_SOLID, 2, colour);
  GdiObject old = SelectObject(dc, pen);
  int w = box.Width(), h = box.Height();
  // In a 10 by 10 box at the origin the stroke runs (2,5), (4,7), (8,2).
  Point tick[] = {{box.left + w / 5, box.top + h / 2},
                  {box.left + w * 2 / 5, box.top + h * 3 / 4},
                  {box.left + w * 4 / 5, box.top + h / 4}};
  Polyline(dc, tick);
  // The pen has to leave the context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawArrow(DeviceContext dc, const Rect& r, bool up, COLORREF colour) {
  GdiObject brush = CreateSolidBrush(colour);
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int half = std::max(2, std::min(r.Width(), r.Height()) / 4);
  // Row i is 2i + 1 pixels wide, from the tip to the base. In a 16 by 16 rectangle at the origin
  // half is 4, so an upward arrow fills rows 6 to 9 with widths 1, 3, 5 and 7.
  for (int i = 0; i < half; ++i) {
    int row = up ? cy - half / 2 + i : cy + half / 2 - i;
    FillRect(dc, Rect{cx - i, row, cx + i + 1, row + 1}, brush);
  }
  DeleteObject(brush);
}

int LineHeight(WindowHandle control) {
  // The screen's context serves for measuring, so this also works outside painting.
  DeviceContext dc = GetDC({});
  GdiObject old = SelectObject(dc, ControlFont(control));
  TextMetrics m;
  GetTextMetrics(dc, &m);
  SelectObject(dc, old);
  ReleaseDC({}, dc);
  return m.height;
}

int TextWidthIn(WindowHandle control, std::u16string_view text) {
  DeviceContext dc = GetDC({});
  GdiObject old = SelectObject(dc, ControlFont(control));
  Point size;
  GetTextExtentPoint(dc, text, &size);
  SelectObject(dc, old);
  ReleaseDC({}, dc);
  return size.x;
}

std::size_t InsertItem(std::vector<std::u16string>& items, std::u16string text, bool sorted, std::ptrdiff_t at) {
  std::size_t index = items.size();
  if (sorted) {
    // The items must already be in this order. upper_bound finds the first item greater than text,
    // so a text equal to existing ones goes after them; at is ignored here.
    index = static_cast<std::size_t>(
        std::upper_bound(items.begin(), items.end(), text,
                         [](const std::u16string& k, const std::u16string& item) { return CompareNoCase(k, item) < 0; }) -
        items.begin());
  } else if (at >= 0 && static_cast<std::size_t>(at) < items.size()) {
    index = static_cast<std::size_t>(at);
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(text));
  return index;
}

LRESULT CopyItemText(const std::u16string& item, LPARAM buffer) {
  // A null buffer asks for the length alone. Otherwise the buffer needs room for the text and its
  // terminator, as its size is not known here.
  if (buffer) {
    auto* out = reinterpret_cast<char16_t*>(buffer);
    std::copy(item.begin(), item.end(), out);
    out[item.size()] = 0;
  }
  return static_cast<LRESULT>(item.size());
}

void DrawScrollBar(DeviceContext dc, const Rect& client, int top, int visible, int total) {
  if (total <= visible || visible <= 0) return;
  Rect bar{client.right - kScrollBarWidth, client.top + 1, client.right - 1, client.bottom - 1};
  FillRect(dc, bar, GetSysColorBrush(COLOR_BTNFACE));
  Rect up{bar.left, bar.top, bar.right, bar.top + kScrollBarWidth};
  Rect down{bar.left, bar.bottom - kScrollBarWidth, bar.right, bar.bottom};
  DrawArrow(dc, up, true, RGB(0, 0, 0));
  DrawArrow(dc, down, false, RGB(0, 0, 0));
  int track = down.top - up.bottom;
  // Multiplying before dividing keeps the fraction: with a client 100 high, 3 of 10 rows shown and
  // top 3, the track is 76, so the thumb starts at 12 + 22 = 34 and is 22 high.
  int thumbTop = up.bottom + track * top / total;
  // In a very long list the thumb would shrink to nothing, hence at least 4 pixels; the fill below
  // stops at the down arrow.
  int thumbHeight = std::max(4, track * visible / total);
  FillRect(dc, Rect{bar.left + 1, thumbTop, bar.right - 1, std::min(thumbTop + thumbHeight, down.top)},
           GetSysColorBrush(COLOR_BTNSHADOW));
  FillRect(dc, Rect{bar.left, bar.top, bar.left + 1, bar.bottom}, GetStockObject(BLACK_BRUSH));
}

int ScrollBarTap(const Rect& client, Point p, int top, int visible, int total) {
  if (total <= visible || visible <= 0 || p.x < client.right - kScrollBarWidth) return -1;
  int next = p.y < client.Height() / 2 ? top - visible : top + visible;
  // The last page stays full: with 3 of 10 rows shown, going down from 6 gives 7, not 9. At either
  // end the unchanged top comes back, not -1.
  return std::clamp(next, 0, total - visible);
}

// Climbs from the edit field's parent and scans each ancestor's children. The nearest ancestor
// that has a preference window is the one passed on, and the search ends there; with none, the
// panel is left as it is.
void InputPanelFocusChanged(WindowHandle edit, bool focused) {
  for (WindowHandle w = GetParent(edit); w; w = GetParent(w)) {
    for (WindowHandle c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (GetClassName(c) == kSipPrefClassName) {
        SHSipPreference(w, focused ? SIP_UP : SIP_DOWN);
        return;
      }
    }
  }
}

}  // namespace ce::host
