// Buttons: push and default push buttons, check boxes (plain, automatic,
// three-state, drawn as push buttons with BS_PUSHLIKE), radio buttons (plain
// and automatic) and group boxes.
#include <algorithm>

#include "platform/ui/controls/control_common.h"

namespace ce::host {
namespace {

// State of one button window. The check value is a BST_ constant; pushed lasts from press to
// release, or as BM_SETSTATE sets it.
struct ButtonState {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
};

// Read from the window on each call and not cached, so a type set with BM_SETSTYLE counts from the
// next message on.
std::uint32_t Type(WindowHandle w) { return static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE)) & BS_TYPEMASK; }

bool IsCheckType(std::uint32_t t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadioType(std::uint32_t t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Changes and repaints but does not tell the parent; Click does that. Setting the current value
// again causes no repaint.
void SetCheck(WindowHandle w, ButtonState& s, WPARAM check) {
  if (s.check == check) return;
  s.check = check;
  InvalidateRect(w, nullptr, true);
}

// Unticks the other automatic radio buttons of the group: the siblings from the
// group's first control (WS_GROUP) up to the next group.
void UncheckGroup(WindowHandle button) {
  WindowHandle parent = GetParent(button);
  std::vector<WindowHandle> group;
  bool inGroup = false;
  for (WindowHandle c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // A group start seen before the button discards what was collected; one seen after it ends the
    // walk. With A (group), B, C (group), D and button D, A and B are dropped at C and the group
    // is C, D; with button B the walk stops at C and the group is A, B.
    if (GetWindowLong(c, GWL_STYLE) & WS_GROUP) {
      if (inGroup) break;
      group.clear();
    }
    group.push_back(c);
    if (c == button) inGroup = true;
  }
  // Each button keeps its own state, so the others are changed by message. Push buttons, group
  // boxes and plain radio buttons in the group are passed over.
  for (WindowHandle c : group)
    if (c != button && GetClassName(c) == kButtonClassName && Type(c) == BS_AUTORADIOBUTTON)
      SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
}

// Common end of a tap, the space key and BM_CLICK. The state changes before the parent is
// notified, so a handler that asks for the check gets the new value. Plain check boxes and radio
// buttons only notify; ticking them is left to the parent.
void Click(WindowHandle w, ButtonState& s) {
  switch (Type(w)) {
    case BS_AUTOCHECKBOX: SetCheck(w, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Cycles unchecked, checked, indeterminate: 0, 1, 2 and back to 0.
    case BS_AUTO3STATE: SetCheck(w, s, (s.check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
      SetCheck(w, s, BST_CHECKED);
      UncheckGroup(w);
      break;
    default: break;
  }
  NotifyParent(w, BN_CLICKED);
}

void Paint(WindowHandle w, const ButtonState& s) {
  std::uint32_t style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  std::uint32_t type = style & BS_TYPEMASK;
  std::u16string text = GetWindowText(w);
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    bool pushLike = (style & BS_PUSHLIKE) && (IsCheckType(type) || IsRadioType(type));
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || pushLike) {
      // A push-like check box or radio button has no box to tick, so being checked is shown as
      // staying down.
      bool down = s.pushed || (pushLike && s.check == BST_CHECKED);
      GdiObject face = CreateSolidBrush(down ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_BTNFACE));
      FillRect(dc, r, face);
      DeleteObject(face);
      DrawFrame(dc, r, RGB(0, 0, 0));
      if (type == BS_DEFPUSHBUTTON) DrawFrame(dc, Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, RGB(0, 0, 0));
      DrawLabel(dc, w, text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, down ? RGB(255, 255, 255) : RGB(0, 0, 0));
      return;
    }
    FillRect(dc, r, ControlBackground(w, dc));
    if (type == BS_GROUPBOX) {
      int h = LineHeight(w);
      // The frame's top edge starts half a line down, so it runs through the middle of the
      // caption; the fill below then clears the stretch behind the text, with 2 pixels to spare on
      // either side.
      DrawFrame(dc, Rect{r.left, r.top + h / 2, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
      Rect label{r.left + 6, r.top, r.left + 10 + TextWidthIn(w, text), r.top + h};
      FillRect(dc, label, ControlBackground(w, dc));
      DrawLabel(dc, w, text, Rect{label.left + 2, label.top, label.right, label.bottom}, DT_LEFT | DT_SINGLELINE,
                RGB(0, 0, 0));
      return;
    }
    int scale = DpiScale();  // the box grows with the screen's resolution, like the text
    // 13 pixels at scale 1 and 26 at scale 2, but never taller than the control. In a 20-pixel
    // control a 13-pixel box starts 3 pixels down.
    int box = std::min(13 * scale, r.Height());
    Rect b{r.left, r.top + (r.Height() - box) / 2, r.left + box, r.top + (r.Height() - box) / 2 + box};
    COLORREF ink = IsWindowEnabled(w) ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
    if (IsRadioType(type)) {
      // A round box, and a round dot when ticked.
      GdiObject pen = CreatePen(PS_SOLID, scale, ink);
      GdiObject oldPen = SelectObject(dc, pen);
      GdiObject oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      Ellipse(dc, b.left, b.top, b.right, b.bottom);
      if (s.check == BST_CHECKED) {
        SelectObject(dc, GetStockObject(NULL_PEN));
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        // Leaves a dot 5 pixels across in a 13-pixel box.
        int inset = 4 * scale;
        Ellipse(dc, b.left + inset, b.top + inset, b.right - inset, b.bottom - inset);
      }
      SelectObject(dc, oldBrush);
      DeleteObject(SelectObject(dc, oldPen));
    } else {
      FillRect(dc, b, GetStockObject(WHITE_BRUSH));
      DrawFrame(dc, b, ink);
      if (s.check == BST_CHECKED) {
        DrawTick(dc, b, RGB(0, 0, 0));
      } else if (s.check == BST_INDETERMINATE) {
        FillRect(dc, Rect{b.left + 3 * scale, b.top + 3 * scale, b.right - 3 * scale, b.bottom - 3 * scale},
                 GetStockObject(GRAY_BRUSH));
      }
    }
    // The gap to the label grows with the box, so the two never touch at high resolution.
    DrawLabel(dc, w, text, Rect{b.right + 4 * scale, r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
              RGB(0, 0, 0));
  });
}

LRESULT ButtonProc(WindowHandle w, ButtonState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(w, s); return 0;
    // Reports the background as erased, because Paint fills the whole area itself.
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE:
      switch (Type(w)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        default: return DLGC_BUTTON;
      }
    case WM_LBUTTONDOWN:
      if (Type(w) == BS_GROUPBOX) return 0;
      s.pushed = true;
      SetFocus(w);
      InvalidateRect(w, nullptr, true);
      return 0;
    case WM_LBUTTONUP: {
      // Ignores a release whose press did not start on this button.
      if (!s.pushed) return 0;
      s.pushed = false;
      InvalidateRect(w, nullptr, true);
      Rect client;
      GetClientRect(w, &client);
      // The coordinates are signed 16-bit values: 0xFFFF is -1, just outside, and not 65535.
      // Releasing outside the button cancels the click.
      if (client.Contains(Point{static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                                static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)))}))
        Click(w, s);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == u' ') Click(w, s);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(w)) Click(w, s);
      return 0;
    case BM_GETCHECK: return static_cast<LRESULT>(s.check);
    case BM_SETCHECK:
      // Push buttons and group boxes have no check, so the message leaves them alone.
      if (IsCheckType(Type(w)) || IsRadioType(Type(w))) SetCheck(w, s, wParam);
      return 0;
    case BM_GETSTATE:
      // The check value occupies the two lowest bits, so the pushed and focus flags can be added
      // without disturbing it.
      return static_cast<LRESULT>(s.check) | (s.pushed ? BST_PUSHED : 0) | (s.focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s.pushed = wParam != 0;
      InvalidateRect(w, nullptr, true);
      return 0;
    case BM_SETSTYLE:
      // Only the low 16 bits are replaced; window styles such as WS_CHILD and WS_VISIBLE lie above
      // them and must survive. 0x50000001 with a new type of 0 becomes 0x50000000.
      SetWindowLong(w, GWL_STYLE, (GetWindowLong(w, GWL_STYLE) & ~0xFFFF) | static_cast<LPARAM>(wParam & 0xFFFF));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s.focused = message == WM_SETFOCUS;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_ENABLE: InvalidateRect(w, nullptr, true); return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterButtonClass() { RegisterWindowClass(kButtonClassName, ControlProc<ButtonState, ButtonProc>); }

}  // namespace ce::host
