/*
 * Plays the part of the device's shell: the title band, the menu bar with its popups, the Done
 * button, the input panel and the cursor. SHCreateMenuBar loads a menu and creates a bar window;
 * MenuBarProc opens popups from it, and choices from either go to the bar's parent as posted
 * WM_COMMAND messages. SHInitDialog records which dialogs fill the screen or want a Done button,
 * and ScreenSizeChanged, DoneButtonOwner and DrawShell act on those records. The shared state sits
 * in one ShellState behind a mutex that is not recursive, so functions that lock it must not be
 * called with it held.
 */
#include "platform/ui/shell_host.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/kernel/last_error.h"
#include "platform/ui/controls/control_common.h"
#include "platform/ui/controls/controls_host.h"
#include "platform/ui/gdi_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_table.h"

namespace ce {
namespace host {
namespace {

constexpr char16_t kMenuPopupClass[] = u"MenuPopup";

// Windows are remembered by handle value, not by pointer. The mutex guards all the other fields.
struct ShellState {
  std::mutex mutex;
  bool sipUp = false;
  CursorHandle cursor{IDC_ARROW};
  std::set<std::uint32_t> fullScreen;  // dialogs sized by SHInitDialog
  std::set<std::uint32_t> doneButton;  // dialogs that asked for the Done button
  std::map<std::uint32_t, std::vector<MenuItem>> menus;
  // Starts at 1 so that 0 stays free to mean no menu, which is what SHCMBM_GETMENU answers for a
  // bar without state.
  std::uint32_t nextMenu = 1;
};

ShellState& Shell() {
  static ShellState state;
  return state;
}

// Attached by SHCreateMenuBar only after CreateWindowEx has returned. Messages that arrive during
// creation find no state, which is why each use in MenuBarProc checks for null.
struct MenuBarState : WindowExtra {
  WindowHandle parent;
  MenuHandle menu;
  std::vector<MenuItem> buttons;  // visible buttons only
  WindowHandle popup;
};

// WM_CREATE sets only bar; the bar's procedure fills in items once the window exists.
struct MenuPopupState : WindowExtra {
  WindowHandle bar;
  std::vector<MenuItem> items;
};

// The area under the title band, down to the menu bar or to the screen's bottom edge. At 240x320
// and 96 dpi that is 0,26 to 240,294 with a menu bar and to 240,320 without.
Rect FullScreenRect(bool menuBar) {
  int bar = BarHeight();
  return Rect{0, bar, ScreenWidth(), ScreenHeight() - (menuBar ? bar : 0)};
}

// The left edges of the bar's buttons: the first at the left, the second at the right half.
Rect ButtonRect(std::size_t i, int width, int height) {
  return i == 0 ? Rect{0, 0, width / 2, height} : Rect{width / 2, 0, width, height};
}

void ClosePopup(WindowHandle bar) {
  auto* s = Extra<MenuBarState>(bar);
  if (!s || !s->popup) return;
  WindowHandle popup = s->popup;
  // Cleared before DestroyWindow, so that anything run during the destruction sees the bar as
  // having no popup and does not close it twice.
  s->popup = {};
  DestroyWindow(popup);
}

LRESULT MenuBarProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case SHCMBM_GETMENU: {
      auto* s = Extra<MenuBarState>(w);
      return s ? static_cast<LRESULT>(s->menu.value) : 0;
    }
    // Claims the background as erased, because WM_PAINT fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      auto* s = Extra<MenuBarState>(w);
      std::vector<MenuItem> buttons = s ? s->buttons : std::vector<MenuItem>{};
      PaintStruct ps;
      DeviceContext dc = BeginPaint(w, &ps);
      Rect r;
      GetClientRect(w, &r);
      GdiObject back = CreateSolidBrush(RGB(33, 56, 115));
      FillRect(dc, r, back);
      DeleteObject(back);
      // Sizes are worked out for a 26-pixel bar and scaled: 11 pixels there, 22 on a 52-pixel bar.
      // The minus sign asks for character height rather than cell height.
      GdiObject font = CreateFontIndirect(LogFont{-(BarHeight() * 11 / 26), 0, FW_BOLD, false, u"Tahoma"});
      GdiObject old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      for (std::size_t i = 0; i < buttons.size() && i < 2; ++i) {
        Rect b = ButtonRect(i, r.Width(), r.Height());
        DrawText(dc, buttons[i].text, &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
      SelectObject(dc, old);
      DeleteObject(font);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONUP: {
      auto* s = Extra<MenuBarState>(w);
      if (!s) return 0;
      // While a popup is open, a click anywhere on the bar only closes it, so clicking the same
      // button again does not reopen it at once.
      if (s->popup) {
        ClosePopup(w);
        return 0;
      }
      Rect r;
      GetClientRect(w, &r);
      // The coordinate is a signed 16-bit value; without the cast a position left of the window
      // would read as a large positive one.
      int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)));
      std::size_t i = x < r.Width() / 2 ? 0 : 1;
      // With a single button the right half of the bar is dead.
      if (i >= s->buttons.size()) return 0;
      const MenuItem& button = s->buttons[i];
      // A button without a popup is a command of its own. It is posted, so this procedure returns
      // before the parent acts on it.
      if (button.popup.empty()) {
        PostMessage(s->parent, WM_COMMAND, button.id, 0);
        return 0;
      }
      Rect bar;
      GetWindowRect(w, &bar);
      int rowHeight = BarHeight() * 20 / 26;
      // One row per item plus a pixel of frame at top and bottom: three items at 96 dpi give 3 *
      // 20 + 2 = 62. The popup's bottom edge then rests on the bar's top edge.
      int h = static_cast<int>(button.popup.size()) * rowHeight + 2;
      int width = std::max(bar.Width() / 2, 80);
      // The second button's popup is aligned with the right edge, so it stays on the screen even
      // when the minimum width of 80 exceeds half the bar.
      int left = i == 0 ? 0 : bar.Width() - width;
      s->popup = CreateWindowEx(WS_EX_TOPMOST, kMenuPopupClass, u"", WS_POPUP | WS_VISIBLE, left, bar.top - h, width,
                                h, w, 0, static_cast<LPARAM>(w.value));
      // The creation parameter carries only the bar's handle, so the items are handed over here,
      // and the repaint requested next draws the popup with them. If creation failed there is no
      // state and nothing is filled in.
      if (auto* p = Extra<MenuPopupState>(s->popup)) p->items = button.popup;
      InvalidateRect(s->popup, nullptr, true);
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

LRESULT MenuPopupProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      auto s = std::make_unique<MenuPopupState>();
      // The creation parameter is the bar's handle value, as passed by MenuBarProc.
      s->bar = WindowHandle{static_cast<std::uint32_t>(lParam)};
      SetExtra(w, std::move(s));
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      auto* s = Extra<MenuPopupState>(w);
      std::vector<MenuItem> items = s ? s->items : std::vector<MenuItem>{};
      PaintStruct ps;
      DeviceContext dc = BeginPaint(w, &ps);
      Rect r;
      GetClientRect(w, &r);
      FillRect(dc, r, GetStockObject(WHITE_BRUSH));
      DrawFrame(dc, r, RGB(0, 0, 0));
      GdiObject font = CreateFontIndirect(LogFont{-(BarHeight() * 11 / 26), 0, FW_NORMAL, false, u"Tahoma"});
      GdiObject old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      int rowHeight = BarHeight() * 20 / 26;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Rows start at 1, below the frame line. WM_LBUTTONUP takes off the same pixel and uses
        // the same row height, so the two must change together.
        Rect row{8, 1 + static_cast<int>(i) * rowHeight, r.right - 2, 1 + static_cast<int>(i + 1) * rowHeight};
        SetTextColor(dc, (items[i].flags & 0x1) ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0));
        DrawText(dc, items[i].text, &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      }
      SelectObject(dc, old);
      DeleteObject(font);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONUP: {
      auto* s = Extra<MenuPopupState>(w);
      if (!s) return 0;
      int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
      // The reverse of the row layout: at 96 dpi y = 45 gives (45 - 1) / 20 = 2, the third item.
      // The inner max keeps the divisor from being zero.
      auto i = static_cast<std::size_t>(std::max(0, (y - 1) / std::max(BarHeight() * 20 / 26, 1)));
      WindowHandle bar = s->bar;
      // 0 stands for no choice: a click past the last row or on a grayed item closes the popup
      // without sending a command.
      std::uint16_t id = i < s->items.size() && !(s->items[i].flags & 0x1) ? s->items[i].id : 0;
      auto* b = Extra<MenuBarState>(bar);
      WindowHandle parent = b ? b->parent : WindowHandle{};
      // Destroys this very window and its state, so the bar, the id and the parent are copied out
      // beforehand and s must not be used afterwards.
      ClosePopup(bar);
      if (id && parent) PostMessage(parent, WM_COMMAND, id, 0);
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterMenuBarClass() {
  RegisterWindowClass(kMenuBarClassName, MenuBarProc);
  RegisterWindowClass(kMenuPopupClass, MenuPopupProc);
}

bool InputPanelUp() {
  std::lock_guard lock(Shell().mutex);
  return Shell().sipUp;
}

CursorHandle CurrentCursor() {
  std::lock_guard lock(Shell().mutex);
  return Shell().cursor;
}

// Two sizes only, one up to 96 dpi and one above. The fonts, rows and title band are scaled from
// this value.
int BarHeight() { return ScreenDpi() > 96 ? 52 : 26; }

WindowHandle DoneButtonOwner() {
  std::vector<WindowHandle> tops = TopLevelWindows();
  // Walks from the end of the list, as DrawShell does for the title, so that the button belongs to
  // the window whose title is shown.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (!IsWindowVisible(*it)) continue;
    std::u16string cls = GetClassName(*it);
    if (cls == kMenuBarClassName || cls == kMenuPopupClass) continue;
    std::lock_guard lock(Shell().mutex);
    // The first window that qualifies decides. If it did not ask for the button the answer is no
    // owner, even when a window further down the list did.
    return Shell().doneButton.count(it->value) ? *it : WindowHandle{};
  }
  return {};
}

bool PressDone() {
  WindowHandle owner = DoneButtonOwner();
  // The same WM_COMMAND with id 1 that an OK button sends. False when no window owns the button or
  // the message could not be posted.
  return owner && PostMessage(owner, WM_COMMAND, 1, 0);
}

void ScreenSizeChanged() {
  std::vector<std::uint32_t> dialogs;
  {
    // The set is copied and the lock released before any window is moved, because window
    // procedures run by SetWindowPos may call shell functions that take the same mutex.
    std::lock_guard lock(Shell().mutex);
    dialogs.assign(Shell().fullScreen.begin(), Shell().fullScreen.end());
  }
  for (WindowHandle top : TopLevelWindows()) {
    if (GetClassName(top) == kMenuBarClassName) {
      SetWindowPos(top, {}, 0, ScreenHeight() - BarHeight(), ScreenWidth(), BarHeight(), SWP_NOZORDER);
    } else if (std::find(dialogs.begin(), dialogs.end(), top.value) != dialogs.end()) {
      Rect r = FullScreenRect(true);
      SetWindowPos(top, {}, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER);
    }
  }
}

// Draws over the finished picture, so screen must already hold width * height pixels. The band is
// drawn with GDI in a bitmap of its own and copied in; the input panel is written straight into
// the pixels.
void DrawShell(std::vector<std::uint32_t>& screen, int width, int height) {
  int bar = BarHeight();
  std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * static_cast<std::size_t>(bar), 0x103C8C);
  GdiObject bitmap = CreateBitmapFromPixels(width, bar, band);
  DeviceContext dc = CreateCompatibleDC({});
  GdiObject oldBitmap = SelectObject(dc, bitmap);
  GdiObject font = CreateFontIndirect(LogFont{-(bar * 12 / 26), 0, FW_BOLD, false, u"Tahoma"});
  GdiObject oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  WindowHandle taskbar = FindWindow(u"HHTaskBar", u"");
  // A missing taskbar window counts as enabled; only one that exists and is disabled dims the
  // text.
  bool enabled = !taskbar || IsWindowEnabled(taskbar);
  SetTextColor(dc, enabled ? RGB(255, 255, 255) : RGB(170, 180, 200));
  std::vector<WindowHandle> tops = TopLevelWindows();
  std::u16string title;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    std::u16string cls = GetClassName(*it);
    if (IsWindowVisible(*it) && cls != kMenuBarClassName && cls != kMenuPopupClass) {
      title = InternalWindowText(*it);
      break;
    }
  }
  // Leaves one bar height at the left for the flag and two at the right for the ok box. On a
  // 240-pixel screen with a 26-pixel bar the title runs from 26 to 188 and the box from 201 to
  // 236.
  Rect titleRect{bar, 0, width - bar * 2, bar};
  DrawText(dc, title, &titleRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (DoneButtonOwner()) {
    Rect ok{width - bar * 3 / 2, bar / 6, width - bar / 6, bar - bar / 6};
    GdiObject white = GetStockObject(WHITE_BRUSH);
    // The box is an outline made of four fills, each one pixel thick.
    FillRect(dc, Rect{ok.left, ok.top, ok.right, ok.top + 1}, white);
    FillRect(dc, Rect{ok.left, ok.bottom - 1, ok.right, ok.bottom}, white);
    FillRect(dc, Rect{ok.left, ok.top, ok.left + 1, ok.bottom}, white);
    FillRect(dc, Rect{ok.right - 1, ok.top, ok.right, ok.bottom}, white);
    DrawText(dc, u"ok", &ok, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The start flag: four coloured squares.
  const COLORREF flag[] = {RGB(230, 60, 30), RGB(60, 170, 60), RGB(40, 110, 220), RGB(250, 200, 30)};
  for (int i = 0; i < 4; ++i) {
    GdiObject b = CreateSolidBrush(flag[i]);
    int q = bar / 5;
    // i % 2 picks the column and i / 2 the row. With a 26-pixel bar the squares are 5 pixels wide
    // and start at 6 and 12, which leaves a one-pixel gap.
    FillRect(dc, Rect{bar / 4 + (i % 2) * (q + 1), bar / 4 + (i / 2) * (q + 1), bar / 4 + (i % 2) * (q + 1) + q,
                      bar / 4 + (i / 2) * (q + 1) + q},
             b);
    DeleteObject(b);
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  int bw, bh;
  // Reads the finished drawing back into band, replacing the plain fill it was created from.
  BitmapPixels(bitmap, &bw, &bh, &band);
  DeleteObject(bitmap);
  // Stops at the picture's height, so a screen lower than the band is not written past its end.
  for (int y = 0; y < std::min(bar, height); ++y)
    std::copy_n(band.begin() + y * width, width, screen.begin() + y * width);

  if (InputPanelUp()) {
    // The input panel: a keyboard above the menu bar.
    int panelHeight = bar * 3;
    int top = height - bar - panelHeight;
    // On a very low screen top is negative; drawing starts at row 0, while the key rows are still
    // counted from top.
    for (int y = std::max(top, 0); y < height - bar; ++y) {
      for (int x = 0; x < width; ++x) {
        // Every 16th column and every quarter of the panel's height is a grey line between keys.
        // With a 26-pixel bar the panel is 78 high, so the lines fall on its rows 0, 19, 38, 57
        // and 76.
        bool key = (x % 16 != 0) && ((y - top) % (panelHeight / 4) != 0);
        screen[static_cast<std::size_t>(y * width + x)] = key ? 0xF0F0F0 : 0x808080;
      }
    }
  }
}

}  // namespace host

bool SHInitDialog(const ShInitDialogInfo& info) {
  if (!IsWindow(info.dialog)) return false;
  // Flags count only when the mask says they are filled in; otherwise the call sizes nothing and
  // takes the Done button away.
  std::uint32_t flags = (info.mask & SHIDIM_FLAGS) ? info.flags : 0;
  if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
    Rect r = host::FullScreenRect(!(flags & SHIDIF_FULLSCREENNOMENUBAR));
    SetWindowPos(info.dialog, {}, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER);
    std::lock_guard lock(host::Shell().mutex);
    host::Shell().fullScreen.insert(info.dialog.value);
  }
  {
    std::lock_guard lock(host::Shell().mutex);
    // Each call decides anew, so a second call without the flag removes a button granted earlier.
    if (flags & SHIDIF_DONEBUTTON) host::Shell().doneButton.insert(info.dialog.value);
    else host::Shell().doneButton.erase(info.dialog.value);
  }
  // Comes after the locked block has closed, since SHSipPreference takes the same mutex.
  if (flags & SHIDIF_SIPDOWN) SHSipPreference(info.dialog, SIP_DOWN);
  return true;
}

bool SHCreateMenuBar(ShMenuBarInfo* info) {
  if (!info || info->size != 36 || !IsWindow(info->parent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The bar's window class has to be registered before CreateWindowEx can use it.
  host::EnsureBuiltinClasses();
  std::vector<MenuItem> items;
  if (!(info->flags & SHCMBF_EMPTYBAR)) {
    auto loaded = LoadMenuItems(info->instance, ResourceOrdinal(info->menuId));
    if (!loaded) return false;
    items = std::move(*loaded);
  }
  MenuHandle menu;
  {
    std::lock_guard lock(host::Shell().mutex);
    menu = MenuHandle{host::Shell().nextMenu++};
    // The whole menu is kept here, grayed entries included, so MenuItems also reports those that
    // the bar leaves out.
    host::Shell().menus[menu.value] = items;
  }
  int bar = host::BarHeight();
  WindowHandle w = CreateWindowEx(0, kMenuBarClassName, u"", WS_POPUP | ((info->flags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE),
                                  0, host::ScreenHeight() - bar, host::ScreenWidth(), bar, info->parent, 0);
  if (!w) return false;
  auto state = std::make_unique<host::MenuBarState>();
  state->parent = info->parent;
  state->menu = menu;
  // Buttons are numbered after the hidden ones are dropped: if the first entry is grayed, the
  // second becomes button 0 and takes the left half.
  for (const MenuItem& item : items)
    if (!(item.flags & 0x1)) state->buttons.push_back(item);  // a grayed top-level entry is a hidden button
  host::SetExtra(w, std::move(state));
  // The bar may have been painted while it had no state, so it is drawn again now that its buttons
  // are known.
  InvalidateRect(w, nullptr, true);
  info->menuBar = w;
  return true;
}

// Returns a copy, so the caller can use the list without the lock. An unknown handle gives an
// empty list, the same as an empty menu.
std::vector<MenuItem> MenuItems(MenuHandle menu) {
  std::lock_guard lock(host::Shell().mutex);
  auto it = host::Shell().menus.find(menu.value);
  return it == host::Shell().menus.end() ? std::vector<MenuItem>{} : it->second;
}

bool SHSipPreference(WindowHandle, int request) {
  {
    std::lock_guard lock(host::Shell().mutex);
    // Any request other than SIP_UP lowers the panel. There is one panel for the whole screen, so
    // the window passed in plays no part.
    host::Shell().sipUp = request == SIP_UP;
  }
  for (WindowHandle top : TopLevelWindows()) InvalidateRect(top, nullptr, false);
  return true;
}

CursorHandle LoadCursor(ModuleHandle, std::uint32_t id) {
  // A cursor handle is simply the id, so no resource is loaded. Ids other than these two give an
  // empty handle.
  return id == IDC_ARROW || id == IDC_WAIT ? CursorHandle{id} : CursorHandle{};
}

CursorHandle SetCursor(CursorHandle cursor) {
  std::lock_guard lock(host::Shell().mutex);
  // Hands back the previous cursor, so a caller can show the wait cursor and later restore what
  // was there.
  return std::exchange(host::Shell().cursor, cursor);
}

}  // namespace ce
