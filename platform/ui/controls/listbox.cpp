// List boxes: a column of texts (sorted with LBS_SORT), one selected item shown
// highlighted and kept in view, taps selecting an item (LBN_SELCHANGE with LBS_NOTIFY).
#include <algorithm>

#include "platform/ui/controls/control_common.h"
#include "platform/ui/dialog.h"

namespace ce::host {
namespace {

// Keeps the item texts, the selected index (-1 for none) and the first row shown, and redraws
// after each change to them. ListBoxProc handles list messages, taps and keys; selection changes
// go through Select, which also scrolls the item into view. Select itself sends no notification:
// the tap and key paths do that afterwards, so LB_SETCURSEL stays silent. Inserting and deleting
// must shift the selected index, because it refers to a position and not to a text.
struct ListBoxState {
  std::vector<std::u16string> items;
  std::ptrdiff_t selected = -1;
  std::ptrdiff_t top = 0;
};

int VisibleRows(WindowHandle w) {
  Rect r;
  GetClientRect(w, &r);
  // Two pixels go to the frame, and just whole rows count: height 102 with 16-pixel lines gives
  // 100 / 16 = 6. At least 1 is returned, so the scrolling arithmetic works in a very small box.
  return std::max(1, (r.Height() - 2) / std::max(LineHeight(w), 1));
}

void Select(WindowHandle w, ListBoxState& s, std::ptrdiff_t index) {
  s.selected = index;
  // Clearing the selection with -1 leaves the scroll position alone.
  if (index >= 0) {
    int rows = VisibleRows(w);
    if (index < s.top) s.top = index;
    // Makes the item the last whole row: with 6 rows and top 0, index 8 sets top to 3.
    if (index >= s.top + rows) s.top = index - rows + 1;
  }
  InvalidateRect(w, nullptr, true);
}

void Paint(WindowHandle w, const ListBoxState& s) {
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    FillRect(dc, r, GetStockObject(WHITE_BRUSH));
    DrawFrame(dc, r, RGB(0, 0, 0));
    int h = LineHeight(w);
    int total = static_cast<int>(s.items.size());
    int visible = VisibleRows(w);
    if (total > visible) DrawScrollBar(dc, r, static_cast<int>(s.top), visible, total);
    // Narrowed after the scroll bar is drawn, because the bar needs the full rectangle and the
    // rows must stay clear of it.
    if (total > visible) r.right -= kScrollBarWidth;
    for (std::ptrdiff_t i = s.top; i < static_cast<std::ptrdiff_t>(s.items.size()); ++i) {
      int y = 1 + static_cast<int>(i - s.top) * h;
      // Stops at the bottom frame line, so a partly fitting last row is still drawn, cut off by
      // the min below.
      if (y >= r.bottom - 1) break;
      Rect row{1, y, r.right - 1, std::min(y + h, r.bottom - 1)};
      bool selected = i == s.selected;
      if (selected) FillRect(dc, row, GetSysColorBrush(COLOR_HIGHLIGHT));
      DrawLabel(dc, w, s.items[static_cast<std::size_t>(i)], Rect{row.left + 2, row.top, row.right, row.bottom},
                DT_LEFT | DT_SINGLELINE, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
  });
}

LRESULT ListBoxProc(WindowHandle w, ListBoxState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto count = static_cast<std::ptrdiff_t>(s.items.size());
  // Sign is preserved, so a wParam of -1 can be recognised as negative. It is an item index just
  // for the messages that pass one.
  auto index = static_cast<std::ptrdiff_t>(static_cast<std::intptr_t>(wParam));
  switch (message) {
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      std::u16string text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
      // LB_INSERTSTRING ignores LBS_SORT and uses the caller's index.
      bool sorted = message == LB_ADDSTRING && (GetWindowLong(w, GWL_STYLE) & LBS_SORT);
      std::size_t at = InsertItem(s.items, std::move(text), sorted, message == LB_ADDSTRING ? -1 : index);
      // An item inserted at or before the selected one pushes it down: selected 2 with an insert
      // at 2 becomes 3. With no selection, -1 is below any position and stays.
      if (s.selected >= static_cast<std::ptrdiff_t>(at)) ++s.selected;
      InvalidateRect(w, nullptr, true);
      return static_cast<LRESULT>(at);
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      s.items.erase(s.items.begin() + index);
      if (s.selected == index) s.selected = -1;
      else if (s.selected > index) --s.selected;
      InvalidateRect(w, nullptr, true);
      // The count was taken before the erase, so this is the number of items left.
      return count - 1;
    case LB_RESETCONTENT:
      s.items.clear();
      s.selected = -1;
      s.top = 0;
      InvalidateRect(w, nullptr, true);
      return 0;
    case LB_SETCURSEL:
      if (index >= count) return LB_ERR;
      Select(w, s, index < 0 ? -1 : index);
      // Clearing with a negative index returns LB_ERR although it succeeded, as Win32 list boxes
      // do.
      return index < 0 ? LB_ERR : index;
    case LB_GETCURSEL: return s.selected;
    case LB_GETCOUNT: return count;
    case LB_GETTOPINDEX: return s.top;
    case LB_GETTEXT:
      if (index < 0 || index >= count) return LB_ERR;
      return CopyItemText(s.items[static_cast<std::size_t>(index)], lParam);
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      // The length excludes the terminating null, so a caller's buffer needs one character more.
      return static_cast<LRESULT>(s.items[static_cast<std::size_t>(index)].size());
    case WM_LBUTTONDOWN: {
      SetFocus(w);
      int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)));
      Rect client;
      GetClientRect(w, &client);
      // A result of 0 or more is the new top row; the tap then ends here and the selection stays,
      // even if it scrolls out of view.
      if (int top = ScrollBarTap(client, Point{x, y}, static_cast<int>(s.top), VisibleRows(w), static_cast<int>(count));
          top >= 0) {
        s.top = top;
        InvalidateRect(w, nullptr, true);
        return 0;
      }
      // One pixel is taken off for the frame: with top 3, 16-pixel lines and y 40, 39 / 16 = 2
      // gives item 5.
      std::ptrdiff_t hit = s.top + (y - 1) / std::max(LineHeight(w), 1);
      // Taps below the last item or on the item already selected change nothing and send no
      // notification.
      if (hit >= 0 && hit < count && hit != s.selected) {
        Select(w, s, hit);
        if (GetWindowLong(w, GWL_STYLE) & LBS_NOTIFY) NotifyParent(w, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      // The selection stops at both ends. With nothing selected (-1), Down picks item 0 if there
      // is one and Up does nothing.
      if ((wParam == VK_DOWN && s.selected + 1 < count) || (wParam == VK_UP && s.selected > 0)) {
        Select(w, s, s.selected + (wParam == VK_DOWN ? 1 : -1));
        if (GetWindowLong(w, GWL_STYLE) & LBS_NOTIFY) NotifyParent(w, LBN_SELCHANGE);
      }
      return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterListBoxClass() { RegisterWindowClass(kListBoxClassName, ControlProc<ListBoxState, ListBoxProc>); }

}  // namespace ce::host
