// What every control shares: notifying the parent, its font and background,
// and the few drawing steps all controls use. Host-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_internal.h"

namespace ce::host {

// Sends WM_COMMAND (identifier, code) with the control as lParam to its parent.
void NotifyParent(WindowHandle control, std::uint16_t code);
// The font the control was given with WM_SETFONT, or the system font.
GdiObject ControlFont(WindowHandle control);
// The brush the parent chooses for the control's background (WM_CTLCOLORSTATIC),
// the static-control colour when it chooses none.
GdiObject ControlBackground(WindowHandle control, DeviceContext dc);

// How many device pixels a 96-dpi pixel of a control's decoration takes: 1, or 2 at 192 dpi.
int DpiScale();

// A 1-pixel frame just inside r.
void DrawFrame(DeviceContext dc, const Rect& r, COLORREF colour);
// Text in the control's font; grey when the control is disabled.
void DrawLabel(DeviceContext dc, WindowHandle control, std::u16string_view text, Rect r, std::uint32_t format,
               COLORREF colour);
// A tick inside box.
void DrawTick(DeviceContext dc, const Rect& box, COLORREF colour);
// A small filled triangle pointing up or down, centred in r.
void DrawArrow(DeviceContext dc, const Rect& r, bool up, COLORREF colour);
// Height of one text line in the control's font.
int LineHeight(WindowHandle control);
int TextWidthIn(WindowHandle control, std::u16string_view text);

// Adds text to a list box's or combo box's items: in sorted order (without
// regard to case) when sorted, else at index at (at the end when at is -1 or
// past the end). Returns the index it took.
std::size_t InsertItem(std::vector<std::u16string>& items, std::u16string text, bool sorted, std::ptrdiff_t at);
// Copies item into the caller's buffer (lParam) as the LB_GETTEXT family does; returns its length.
LRESULT CopyItemText(const std::u16string& item, LPARAM buffer);

// The vertical scroll bar of a list that shows visible of total rows from top:
// drawn along the client's right edge only when the rows do not fit.
inline constexpr int kScrollBarWidth = 11;
void DrawScrollBar(DeviceContext dc, const Rect& client, int top, int visible, int total);
// The new top row after a tap at p on the scroll bar (the upper half scrolls up
// a page, the lower half down), or -1 when p is not on a shown scroll bar.
int ScrollBarTap(const Rect& client, Point p, int top, int visible, int total);

// Begins painting, runs fn with the context and the client rectangle, ends painting.
template <class F>
void PaintControl(WindowHandle control, F fn) {
  PaintStruct ps;
  DeviceContext dc = BeginPaint(control, &ps);
  if (!dc) return;
  Rect client;
  GetClientRect(control, &client);
  GdiObject old = SelectObject(dc, ControlFont(control));
  fn(dc, client);
  SelectObject(dc, old);
  EndPaint(control, &ps);
}

// A control's state lives as long as its window: it is made before the
// control's procedure handles WM_CREATE and dropped once it has handled
// WM_DESTROY, never replaced in between, so a reference to it stays valid while
// painting or notifying sends messages that reach the control again. Messages
// outside that life go to DefWindowProc. Each message keeps the state alive
// while it is handled, also when handling it destroys the control (a tap whose
// notification closes the page).
template <class T>
struct ControlExtra : WindowExtra {
  std::shared_ptr<T> state = std::make_shared<T>();
};

// The state of a live control whose state is a T, or null.
template <class T>
std::shared_ptr<T> ControlState(WindowHandle control) {
  auto* extra = Extra<ControlExtra<T>>(control);
  return extra ? extra->state : nullptr;
}

// The window procedure of a control whose procedure takes its state.
template <class T, LRESULT (*Proc)(WindowHandle, T&, std::uint32_t, WPARAM, LPARAM)>
LRESULT ControlProc(WindowHandle control, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<T> state = ControlState<T>(control);
  if (!state && message == WM_CREATE) {
    auto extra = std::make_unique<ControlExtra<T>>();
    state = extra->state;
    SetExtra(control, std::move(extra));
  }
  if (!state) return DefWindowProc(control, message, wParam, lParam);
  LRESULT result = Proc(control, *state, message, wParam, lParam);
  if (message == WM_DESTROY) SetExtra(control, nullptr);
  return result;
}

// Raises or lowers the input panel when an edit field of a window that has
// an input-panel preference window ("SIPPREF") gains or loses the focus.
void InputPanelFocusChanged(WindowHandle edit, bool focused);

// Registration of each control class, one per control file.
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterListViewClass();
void RegisterProgressClass();
void RegisterDateTimeClass();
void RegisterHiddenClasses();
void RegisterMenuBarClass();

}  // namespace ce::host
