// List views in report and list mode: items with text and state, optional
// check boxes (state image 1 unticked, 2 ticked, in the bits 0xF000) and
// full-row selection. A tap on an item's box toggles it; a tap on the row selects it.
#include <algorithm>

#include "platform/ui/controls/control_common.h"
#include "platform/ui/dialog.h"

namespace ce::host {
namespace {

// Implements the list view as one message procedure working on a ListViewState. Messages that
// alter rows, columns or scrolling edit that state and invalidate the window, and a later WM_PAINT
// redraws everything from it. Row height, header presence and the number of whole visible rows are
// worked out afresh on each use, so painting, scrolling and hit testing share one geometry.
// Selection and tick marks both live in a row's state bits, which SetState changes under a mask so
// that one can move without disturbing the other.
struct Row {
  std::u16string text;
  std::uint32_t state = 0;
};

struct ListViewState {
  std::vector<Row> rows;
  // Title and pixel width; columns shape only the header, since a row holds a single text.
  std::vector<std::pair<std::u16string, int>> columns;
  std::uint32_t extended = 0;
  // Index of the first row drawn; the tap handler adds it to turn a screen position into a row.
  int top = 0;
};

bool HasHeader(WindowHandle w, const ListViewState& s);
int RowHeight(WindowHandle w);

// Rows that fit below the header.
int VisibleRows(WindowHandle w, const ListViewState& s) {
  Rect r;
  GetClientRect(w, &r);
  int h = RowHeight(w);
  // The 2 is the frame's top and bottom pixel. A client height of 100 with rows of 15 gives (100 -
  // 2 - 15) / 15 = 5 rows under a header and 6 without one. The result is at least 1 even in a
  // tiny window.
  return std::max(1, (r.Height() - 2 - (HasHeader(w, s) ? h : 0)) / h);
}

void EnsureVisible(WindowHandle w, ListViewState& s, int index) {
  int rows = VisibleRows(w, s);
  // Scrolls no further than needed: with top 0 and 5 visible rows, index 7 sets top to 3, so rows
  // 3 to 7 show.
  if (index < s.top) s.top = index;
  if (index >= s.top + rows) s.top = index - rows + 1;
}

bool HasHeader(WindowHandle w, const ListViewState& s) {
  auto style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  return (style & LVS_TYPEMASK) == LVS_REPORT && !(style & LVS_NOCOLUMNHEADER) && !s.columns.empty();
}

// The floor of 15 leaves room for the 11 pixel check box and keeps the divisions by this height
// away from zero.
int RowHeight(WindowHandle w) { return std::max(LineHeight(w) + 2, 15); }

// The index is not checked here, so callers must pass one inside rows.
void SetState(WindowHandle w, ListViewState& s, std::size_t i, std::uint32_t state, std::uint32_t mask) {
  // With LVS_SINGLESEL, selecting a row first deselects all the others; their focus bits stay.
  if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (GetWindowLong(w, GWL_STYLE) & LVS_SINGLESEL)) {
    for (Row& r : s.rows) r.state &= ~LVIS_SELECTED;
  }
  // Bits outside the mask survive: 0x2002 written with state 0x1000 and mask 0xF000 becomes
  // 0x1002, unticked but still selected.
  s.rows[i].state = (s.rows[i].state & ~mask) | (state & mask);
  InvalidateRect(w, nullptr, true);
}

void Paint(WindowHandle w, const ListViewState& s) {
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    FillRect(dc, r, GetStockObject(WHITE_BRUSH));
    DrawFrame(dc, r, RGB(0, 0, 0));
    int h = RowHeight(w);
    int y = 1;
    if (HasHeader(w, s)) {
      FillRect(dc, Rect{1, 1, r.right - 1, 1 + h}, GetSysColorBrush(COLOR_BTNFACE));
      int x = 1;
      for (auto& [title, width] : s.columns) {
        DrawLabel(dc, w, title, Rect{x + 3, 1, x + width, 1 + h}, DT_LEFT | DT_VCENTER | DT_SINGLELINE, RGB(0, 0, 0));
        x += width;
        FillRect(dc, Rect{x - 1, 1, x, 1 + h}, GetSysColorBrush(COLOR_BTNSHADOW));
      }
      y += h;
    }
    int total = static_cast<int>(s.rows.size());
    int visible = VisibleRows(w, s);
    // Narrows the area so that text and highlight stay clear of the scroll bar; the width is given
    // back before the bar itself is drawn.
    if (total > visible) r.right -= kScrollBarWidth;
    bool boxes = s.extended & LVS_EX_CHECKBOXES;
    bool fullRow = s.extended & LVS_EX_FULLROWSELECT;
    // Runs until a row would start on the bottom frame, so a partly fitting last row is drawn too,
    // cut off by textRect.
    for (std::size_t i = static_cast<std::size_t>(s.top); i < s.rows.size() && y < r.bottom - 1; ++i, y += h) {
      const Row& row = s.rows[i];
      int x = 3;
      if (boxes) {
        // Centres the 11 pixel box in the row: a height of 15 leaves 2 pixels above and below.
        // Text then starts at 3 + 11 + 4 = 18.
        Rect box{x, y + (h - 11) / 2, x + 11, y + (h - 11) / 2 + 11};
        DrawFrame(dc, box, RGB(0, 0, 0));
        if ((row.state & LVIS_STATEIMAGEMASK) == IndexToStateImageMask(2)) DrawTick(dc, box, RGB(0, 0, 0));
        x = box.right + 4;
      }
      bool selected = row.state & LVIS_SELECTED;
      Rect textRect{x, y, r.right - 2, std::min(y + h, r.bottom - 1)};
      if (selected) {
        Rect band = fullRow ? Rect{x - 1, y, r.right - 1, textRect.bottom}
                            : Rect{x - 1, y, x + TextWidthIn(w, row.text) + 2, textRect.bottom};
        FillRect(dc, band, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      DrawLabel(dc, w, row.text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
    if (total > visible) {
      r.right += kScrollBarWidth;
      DrawScrollBar(dc, r, s.top, visible, total);
    }
  });
}

LRESULT ListViewProc(WindowHandle w, ListViewState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto count = static_cast<std::ptrdiff_t>(s.rows.size());
  // Read as signed so that a wParam of -1 stays -1, which LVM_SETITEMSTATE and LVM_GETNEXTITEM
  // give a meaning of their own.
  auto index = static_cast<std::ptrdiff_t>(static_cast<std::intptr_t>(wParam));
  switch (message) {
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      std::uint32_t old = s.extended;
      // A zero mask stands for all bits, replacing the whole extended style.
      auto mask = static_cast<std::uint32_t>(wParam ? wParam : 0xFFFFFFFF);
      s.extended = (s.extended & ~mask) | (static_cast<std::uint32_t>(lParam) & mask);
      // Rows that already carry a state image keep it when boxes are switched on. Switching them
      // off leaves the image bits alone, so earlier ticks come back later.
      if ((s.extended & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
        for (Row& r : s.rows)
          if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= IndexToStateImageMask(1);
      }
      InvalidateRect(w, nullptr, true);
      return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(s.extended);
    case LVM_INSERTCOLUMN: {
      auto* item = reinterpret_cast<const ListViewItem*>(lParam);
      if (!item) return -1;
      // The maximum is taken before the unsigned cast, as a negative index would otherwise become
      // a huge one. Too large an index appends.
      std::size_t at = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(index, 0)), s.columns.size());
      // A column's width travels in the item's state field.
      s.columns.insert(s.columns.begin() + static_cast<std::ptrdiff_t>(at),
                       {item->text, item->state ? static_cast<int>(item->state) : 100});
      InvalidateRect(w, nullptr, true);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETCOLUMNWIDTH:
      if (index < 0 || index >= static_cast<std::ptrdiff_t>(s.columns.size())) return 0;
      s.columns[static_cast<std::size_t>(index)].second = static_cast<int>(lParam);
      InvalidateRect(w, nullptr, true);
      return 1;
    case LVM_INSERTITEM: {
      auto* item = reinterpret_cast<const ListViewItem*>(lParam);
      if (!item || item->subItem != 0) return -1;
      // Clamped like a column: asking for position 99 in a list of 4 inserts at 4, and the caller
      // gets that real index back.
      std::size_t at = std::min(static_cast<std::size_t>(std::max(item->item, 0)), s.rows.size());
      Row row{(item->mask & LVIF_TEXT) ? item->text : std::u16string(), 0};
      if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
      if ((s.extended & LVS_EX_CHECKBOXES) && !(row.state & LVIS_STATEIMAGEMASK)) row.state |= IndexToStateImageMask(1);
      s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(at), row);
      InvalidateRect(w, nullptr, true);
      return static_cast<LRESULT>(at);
    }
    case LVM_DELETEALLITEMS:
      s.rows.clear();
      s.top = 0;
      InvalidateRect(w, nullptr, true);
      return 1;
    case LVM_GETITEMCOUNT: return count;
    case LVM_GETITEMSTATE:
      if (index < 0 || index >= count) return 0;
      return static_cast<LRESULT>(s.rows[static_cast<std::size_t>(index)].state & static_cast<std::uint32_t>(lParam));
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const ListViewItem*>(lParam);
      if (!item || index >= count) return 0;
      // A negative index applies the change to every row.
      if (index < 0) {
        for (std::size_t i = 0; i < s.rows.size(); ++i) SetState(w, s, i, item->state, item->stateMask);
      } else {
        SetState(w, s, static_cast<std::size_t>(index), item->state, item->stateMask);
      }
      return 1;
    }
    case LVM_GETITEMTEXT: {
      auto* item = reinterpret_cast<ListViewItem*>(lParam);
      if (!item || index < 0 || index >= count) return 0;
      item->text = item->subItem == 0 ? s.rows[static_cast<std::size_t>(index)].text : std::u16string();
      return static_cast<LRESULT>(item->text.size());
    }
    case LVM_GETNEXTITEM:
      // The search starts after the given index, so -1 begins at row 0 and passing back each
      // result walks the whole selection.
      for (std::ptrdiff_t i = index + 1; i < count; ++i)
        if (!(lParam & LVNI_SELECTED) || (s.rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED)) return i;
      return -1;
    case WM_KEYDOWN: {
      std::ptrdiff_t selected = -1;
      for (std::ptrdiff_t i = 0; i < count; ++i)
        if (s.rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED) selected = i;
      // With nothing selected, Down gives 0 and picks the first row, while Up gives -2 and is
      // ignored, as are other keys.
      std::ptrdiff_t next = wParam == VK_DOWN ? selected + 1 : wParam == VK_UP ? selected - 1 : -1;
      if (next < 0 || next >= count) return 0;
      // Focus is cleared here as well, because SetState by itself only deselects other rows, and
      // only in single selection.
      for (Row& r : s.rows) r.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
      SetState(w, s, static_cast<std::size_t>(next), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      EnsureVisible(w, s, static_cast<int>(next));
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(w);
      int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)));
      int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      Rect client;
      GetClientRect(w, &client);
      // The bar is tried before the rows; a negative result means the tap goes on to the row test.
      if (int top = ScrollBarTap(client, Point{x, y}, s.top, VisibleRows(w, s), static_cast<int>(count)); top >= 0) {
        s.top = top;
        InvalidateRect(w, nullptr, true);
        return 0;
      }
      int h = RowHeight(w);
      if (HasHeader(w, s)) y -= h;
      // With a header, rows of 15 and top 3, a tap at 40 becomes 25 after the header, and 3 + 24 /
      // 15 is row 4. Anything above the first row gives -1.
      std::ptrdiff_t hit = y < 1 ? -1 : s.top + (y - 1) / h;
      if (hit < 0 || hit >= count) return 0;
      auto i = static_cast<std::size_t>(hit);
      // The box spans 3 to 14; two more pixels and the left margin count as part of it.
      if ((s.extended & LVS_EX_CHECKBOXES) && x < 3 + 11 + 2) {
        // Any image other than 2, including none, turns into a tick. The mask covers only the
        // image bits, so the selection stays put.
        bool ticked = (s.rows[i].state & LVIS_STATEIMAGEMASK) == IndexToStateImageMask(2);
        SetState(w, s, i, IndexToStateImageMask(ticked ? 1 : 2), LVIS_STATEIMAGEMASK);
      } else {
        for (Row& r : s.rows) r.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
        SetState(w, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterListViewClass() { RegisterWindowClass(kListViewClassName, ControlProc<ListViewState, ListViewProc>); }

}  // namespace ce::host
