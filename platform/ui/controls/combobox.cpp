// Combo boxes: an edit field (CBS_DROPDOWN) or a fixed field (CBS_DROPDOWNLIST)
// with an arrow that opens the list of items below it in a pop-up window.
// Items are sorted with CBS_SORT. The window text is the field's text: the
// selected item, or what the user typed.
#include <algorithm>

#include "platform/ui/controls/control_common.h"
#include "platform/ui/dialog.h"

namespace ce::host {
namespace {

constexpr char16_t kDropListClass[] = u"ComboLBox";

// State of one combo box, also read and changed by its open list. selected is an index into items,
// or -1 for none; dropList is empty while the list is closed.
struct ComboState {
  std::vector<std::u16string> items;
  std::ptrdiff_t selected = -1;
  WindowHandle dropList;
  bool focused = false;
};

// Holds the box's handle and not a pointer to its state, so the state is looked up afresh for each
// message.
struct DropListState {
  WindowHandle combo;
};

// The window may be taller than its field. With a line height of 14, a 100-pixel window has a
// 20-pixel field, and a 16-pixel window uses all 16.
int FieldHeight(WindowHandle w) {
  Rect r;
  GetClientRect(w, &r);
  return std::min(r.Height(), LineHeight(w) + 6);
}

// The index must be -1 or valid, which callers check first. The text goes straight to
// DefWindowProc, which stores it as the window text that Paint reads. Changes made by the program
// pass notify as false; those made by the user pass true.
void SelectItem(WindowHandle w, ComboState& s, std::ptrdiff_t index, bool notify) {
  s.selected = index;
  std::u16string text = index >= 0 ? s.items[static_cast<std::size_t>(index)] : std::u16string();
  DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(w, nullptr, true);
  if (notify) NotifyParent(w, CBN_SELCHANGE);
}

void CloseDropList(ComboState& s) {
  if (!s.dropList) return;
  WindowHandle list = s.dropList;
  // Cleared before the window is destroyed, so code that runs during the destruction already finds
  // the list closed and does not destroy it twice.
  s.dropList = {};
  DestroyWindow(list);
}

void OpenDropList(WindowHandle w, ComboState& s) {
  if (s.dropList || s.items.empty()) return;
  Rect r;
  GetWindowRect(w, &r);
  // At most six rows, plus a pixel of frame above and below: three items at a line height of 14
  // give 44 pixels.
  int rows = std::min<int>(static_cast<int>(s.items.size()), 6);
  int h = rows * LineHeight(w) + 2;
  // Climbs past child windows to the top-level one, which becomes the list's owner.
  WindowHandle top = w;
  while (GetWindowLong(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
  // The last argument carries the box's handle to DropListProc, which picks it up in WM_CREATE.
  s.dropList = CreateWindowEx(WS_EX_TOPMOST, kDropListClass, u"", WS_POPUP | WS_VISIBLE, r.left,
                              r.top + FieldHeight(w), r.Width(), h, top, 0, static_cast<LPARAM>(w.value));
}

void Paint(WindowHandle w, const ComboState& s) {
  auto style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  std::u16string text = GetWindowText(w);
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    FillRect(dc, r, ControlBackground(w, dc));
    Rect field{0, 0, r.right, FieldHeight(w)};
    FillRect(dc, field, IsWindowEnabled(w) ? GetStockObject(WHITE_BRUSH) : GetSysColorBrush(COLOR_BTNFACE));
    DrawFrame(dc, field, RGB(0, 0, 0));
    // The arrow button is as wide as the field is high, so it stays square at any font size.
    int arrow = field.Height();
    Rect button{field.right - arrow, 0, field.right, field.bottom};
    FillRect(dc, Rect{button.left, 1, button.right - 1, button.bottom - 1}, GetSysColorBrush(COLOR_BTNFACE));
    DrawFrame(dc, button, RGB(0, 0, 0));
    DrawArrow(dc, button, false, RGB(0, 0, 0));
    Rect textRect{3, 0, button.left - 2, field.bottom};
    DrawLabel(dc, w, text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, RGB(0, 0, 0));
    // Draws a one-pixel caret after the text. Long text would push it under the arrow button, so
    // its position is capped at the last column of the text area.
    if (s.focused && (style & 0x3) == CBS_DROPDOWN) {
      int x = std::min(3 + TextWidthIn(w, text), textRect.right - 1);
      int lh = LineHeight(w);
      FillRect(dc, Rect{x, (field.Height() - lh) / 2, x + 1, (field.Height() + lh) / 2}, GetStockObject(BLACK_BRUSH));
    }
  });
}

LRESULT ComboProc(WindowHandle w, ComboState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto count = static_cast<std::ptrdiff_t>(s.items.size());
  // Goes through a signed type, so that a wParam of -1 stays -1 and the range checks below can
  // catch it.
  auto index = static_cast<std::ptrdiff_t>(static_cast<std::intptr_t>(wParam));
  auto style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  switch (message) {
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    // The list is a separate pop-up and not a child of the box, so it has to be closed explicitly.
    case WM_DESTROY: CloseDropList(s); return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case CB_ADDSTRING: {
      std::u16string text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
      std::size_t at = InsertItem(s.items, std::move(text), (style & CBS_SORT) != 0, -1);
      // Keeps the same item selected when one is inserted at or before it: with 1 selected,
      // inserting at 0 or 1 makes it 2, and inserting at 2 changes nothing. A selection of -1 is
      // below every position and stays.
      if (s.selected >= static_cast<std::ptrdiff_t>(at)) ++s.selected;
      return static_cast<LRESULT>(at);
    }
    case CB_RESETCONTENT:
      s.items.clear();
      s.selected = -1;
      return 0;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return s.selected;
    case CB_SETCURSEL:
      // An index out of range also clears the selection, besides returning the error; -1 passes
      // this test and clears it as a normal request.
      if (index >= count || index < -1) {
        SelectItem(w, s, -1, false);
        return CB_ERR;
      }
      SelectItem(w, s, index, false);
      return index;
    case CB_GETLBTEXT:
      if (index < 0 || index >= count) return CB_ERR;
      return CopyItemText(s.items[static_cast<std::size_t>(index)], lParam);
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= count) return CB_ERR;
      return static_cast<LRESULT>(s.items[static_cast<std::size_t>(index)].size());
    case CB_FINDSTRINGEXACT: {
      std::u16string want = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
      auto it = std::find(s.items.begin(), s.items.end(), want);
      return it == s.items.end() ? CB_ERR : it - s.items.begin();
    }
    case CB_SHOWDROPDOWN:
      if (wParam) OpenDropList(w, s);
      else CloseDropList(s);
      return 1;
    case CB_GETDROPPEDSTATE: return s.dropList ? 1 : 0;
    case WM_LBUTTONDOWN:
      SetFocus(w);
      if (s.dropList) CloseDropList(s);
      else OpenDropList(w, s);
      return 0;
    case WM_CHAR: {
      // The kind is a two-bit number, not a set of flags: CBS_DROPDOWN is 2 and CBS_DROPDOWNLIST
      // is 3, so the masked value has to be compared as a whole.
      if ((style & 0x3) != CBS_DROPDOWN) return 0;
      std::u16string text = GetWindowText(w);
      auto c = static_cast<char16_t>(wParam);
      if (c == u'\b') {
        if (!text.empty()) text.pop_back();
      } else if (c >= u' ') {
        text.push_back(c);
      } else {
        // Other control characters change nothing, so the parent is not notified.
        return 0;
      }
      DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      // Typed text no longer stands for an item, even if it happens to match one.
      s.selected = -1;
      NotifyParent(w, CBN_EDITCHANGE);
      return 0;
    }
    case WM_KEYDOWN:
      // From no selection, Down goes to item 0 and Up does nothing; at either end the selection
      // stays and no notification is sent.
      if (wParam == VK_DOWN && s.selected + 1 < count) SelectItem(w, s, s.selected + 1, true);
      if (wParam == VK_UP && s.selected > 0) SelectItem(w, s, s.selected - 1, true);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s.focused = message == WM_SETFOCUS;
      // Only the kind with an editable field concerns the input panel.
      if ((style & 0x3) == CBS_DROPDOWN) InputPanelFocusChanged(w, s.focused);
      InvalidateRect(w, nullptr, true);
      return 0;
    case WM_ENABLE: InvalidateRect(w, nullptr, true); return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

// Draws the combo box's items in its font.
void PaintDropList(WindowHandle w, WindowHandle combo, const ComboState& s) {
  PaintStruct ps;
  DeviceContext dc = BeginPaint(w, &ps);
  GdiObject old = SelectObject(dc, ControlFont(combo));
  Rect r;
  GetClientRect(w, &r);
  FillRect(dc, r, GetStockObject(WHITE_BRUSH));
  DrawFrame(dc, r, RGB(0, 0, 0));
  int h = LineHeight(combo);
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    // Rows start below the one-pixel frame: at a height of 14, row 2 spans 29 to 43. DropListProc
    // reverses this sum to find the tapped row, so the two must change together.
    Rect row{1, 1 + static_cast<int>(i) * h, r.right - 1, 1 + static_cast<int>(i + 1) * h};
    bool selected = static_cast<std::ptrdiff_t>(i) == s.selected;
    if (selected) FillRect(dc, row, GetSysColorBrush(COLOR_HIGHLIGHT));
    DrawLabel(dc, combo, s.items[i], Rect{row.left + 2, row.top, row.right, row.bottom}, DT_LEFT | DT_SINGLELINE,
              selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

// The pop-up list: one row per item; a tap selects the item and closes the list.
LRESULT DropListProc(WindowHandle w, DropListState& d, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Handled before the lookup below, which needs the handle stored here.
  if (message == WM_CREATE) {
    d.combo = WindowHandle{static_cast<std::uint32_t>(lParam)};
    return 0;
  }
  // The list is closed when its combo box goes; until then the box's state may be gone.
  std::shared_ptr<ComboState> combo = ControlState<ComboState>(d.combo);
  if (!combo) return DefWindowProc(w, message, wParam, lParam);
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintDropList(w, d.combo, *combo); return 0;
    case WM_LBUTTONUP: {
      // Copied first, because closing the list destroys this window, and d belongs to it.
      WindowHandle box = d.combo;
      int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      // Undoes the row layout: at a height of 14, y from 1 to 14 is row 0 and 15 is row 1. The
      // lower bound of 1 prevents a division by zero.
      auto hit = static_cast<std::ptrdiff_t>((y - 1) / std::max(LineHeight(box), 1));
      CloseDropList(*combo);  // destroys this window
      // Comes after closing, so a parent that handles the change finds the list already closed.
      if (hit >= 0 && hit < static_cast<std::ptrdiff_t>(combo->items.size())) SelectItem(box, *combo, hit, true);
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

// Both classes are registered together, since a combo box cannot open its list until the list's
// class exists.
void RegisterComboBoxClass() {
  RegisterWindowClass(kComboBoxClassName, ControlProc<ComboState, ComboProc>);
  RegisterWindowClass(kDropListClass, ControlProc<DropListState, DropListProc>);
}

}  // namespace ce::host
