// Single-line edit fields: typing, caret movement, selection set by message,
// horizontal scrolling that keeps the caret in view, read-only and digits-only
// fields, a length limit. The input panel follows the focus (see SIPPREF).
#include <algorithm>

#include "platform/ui/controls/control_common.h"
#include "platform/ui/dialog.h"

namespace ce::host {
namespace {

// Edits the window's own text, which is read back through GetWindowText whenever it is needed,
// while EditState holds just the caret, selection, scroll, limit and focus. Typed characters and
// deletions go through OnChar or OnKey into ReplaceSelection, which stores the new text, moves the
// caret and notifies the parent. Code that moves the caret by key or message then calls
// KeepCaretVisible, so that Paint can rely on the scroll offset. Equal caret and anchor mean that
// nothing is selected.
struct EditState {
  std::size_t caret = 0;
  std::size_t anchor = 0;  // selection is [min(anchor, caret), max(anchor, caret))
  int scroll = 0;          // pixels scrolled off to the left
  std::size_t limit = 30000;
  bool focused = false;
};

constexpr int kPadding = 3;

// Scrolls just far enough to bring the caret to the nearer edge. With 100 visible pixels and no
// scroll, a caret at 130 sets scroll to 30; moving it back to 20 then sets scroll to 20. The text
// passed in must be the current one, since the caret is measured in it.
void KeepCaretVisible(WindowHandle w, EditState& s, const std::u16string& text) {
  Rect r;
  GetClientRect(w, &r);
  int visible = std::max(r.Width() - 2 * kPadding, 1);
  int caretX = TextWidthIn(w, std::u16string_view(text).substr(0, s.caret));
  if (caretX - s.scroll > visible) s.scroll = caretX - visible;
  if (caretX < s.scroll) s.scroll = caretX;
  s.scroll = std::max(s.scroll, 0);
}

// Replaces the selection with insert and notifies the parent.
void ReplaceSelection(WindowHandle w, EditState& s, std::u16string_view insert) {
  std::u16string text = GetWindowText(w);
  // Both ends are clamped to the text length, so a stale caret or anchor cannot reach past the
  // end.
  std::size_t from = std::min({s.anchor, s.caret, text.size()}), to = std::min(std::max(s.anchor, s.caret), text.size());
  // Room is counted after the selection is taken out, and an insert that is too long is cut to
  // fit. With limit 5, text "abcd" and "b" selected, 3 characters remain, so "xyz" is cut to "xy"
  // and the result is "axycd". The comparison comes first because the unsigned subtraction would
  // wrap when the text already exceeds the limit.
  std::size_t room = s.limit > text.size() - (to - from) ? s.limit - (text.size() - (to - from)) : 0;
  std::u16string piece(insert.substr(0, std::min(insert.size(), room)));
  text.replace(from, to - from, piece);
  // Goes straight to DefWindowProc, because the WM_SETTEXT case in EditProc would move the caret
  // to the end and reset the scroll.
  DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  s.caret = s.anchor = from + piece.size();
  KeepCaretVisible(w, s, text);
  NotifyParent(w, EN_CHANGE);
}

void OnChar(WindowHandle w, EditState& s, char16_t c) {
  auto style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  if (style & ES_READONLY) return;
  if (c == u'\b') {
    // Without a selection, Backspace selects the character before the caret, so the same replace
    // call removes it: caret 3 gives the range [2, 3).
    if (s.anchor == s.caret && s.caret > 0) s.anchor = s.caret - 1;
    ReplaceSelection(w, s, u"");
    return;
  }
  // Must follow the Backspace test, since Backspace is itself a control character below the space.
  if (c < u' ') return;
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return;
  ReplaceSelection(w, s, std::u16string_view(&c, 1));
}

void OnKey(WindowHandle w, EditState& s, WPARAM key) {
  std::u16string text = GetWindowText(w);
  switch (key) {
    case VK_LEFT: s.caret = s.caret > 0 ? s.caret - 1 : 0; break;
    case VK_RIGHT: s.caret = std::min(s.caret + 1, text.size()); break;
    case 0x24: s.caret = 0; break;            // Home
    case 0x23: s.caret = text.size(); break;  // End
    case VK_DELETE:
      // Delete arrives as a key message and does not pass the read-only test in OnChar, so it
      // needs its own. Caret movement stays available in read-only fields.
      if (GetWindowLong(w, GWL_STYLE) & ES_READONLY) return;
      if (s.anchor == s.caret && s.caret < text.size()) s.anchor = s.caret + 1;
      ReplaceSelection(w, s, u"");
      return;
    default: return;
  }
  // Moving the caret drops the selection, whichever key moved it.
  s.anchor = s.caret;
  KeepCaretVisible(w, s, text);
  InvalidateRect(w, nullptr, true);
}

void Paint(WindowHandle w, const EditState& s) {
  auto style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  std::u16string text = GetWindowText(w);
  if (style & ES_PASSWORD) text.assign(text.size(), u'*');
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    bool grey = !IsWindowEnabled(w) || (style & ES_READONLY);
    FillRect(dc, r, grey ? GetSysColorBrush(COLOR_BTNFACE) : GetStockObject(WHITE_BRUSH));
    if ((style & WS_BORDER) || (GetWindowLong(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) DrawFrame(dc, r, RGB(0, 0, 0));
    int h = LineHeight(w);
    int y = (r.Height() - h) / 2;
    Rect inner{kPadding, 1, r.right - kPadding, r.bottom - 1};
    std::size_t from = std::min(s.anchor, s.caret), to = std::max(s.anchor, s.caret);
    // The selection is drawn just while focused; its range stays in the state and shows again when
    // the focus returns.
    if (s.focused && from != to) {
      int x0 = kPadding - s.scroll + TextWidthIn(w, std::u16string_view(text).substr(0, from));
      int x1 = kPadding - s.scroll + TextWidthIn(w, std::u16string_view(text).substr(0, to));
      FillRect(dc, Rect{std::max(x0, inner.left), y, std::min(x1, inner.right), y + h}, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(w) ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
    // Whole characters scrolled off are skipped; DrawText clips the rest to the field.
    std::u16string_view view(text);
    std::size_t skip = 0;
    while (skip < view.size() && TextWidthIn(w, view.substr(0, skip + 1)) <= s.scroll) ++skip;
    // Starts left of the padding by the hidden part of the first drawn character. With characters
    // 8 pixels wide and scroll 20, two are skipped (16 pixels) and drawing starts at 3 - 4 = -1.
    Rect drawRect{kPadding - (s.scroll - TextWidthIn(w, view.substr(0, skip))), y, inner.right, y + h};
    DrawText(dc, view.substr(skip), &drawRect, DT_LEFT | DT_SINGLELINE);
    if (s.focused) {
      int cx = kPadding - s.scroll + TextWidthIn(w, std::u16string_view(text).substr(0, s.caret));
      if (cx >= 0 && cx < r.right) FillRect(dc, Rect{cx, y, cx + 1, y + h}, GetStockObject(BLACK_BRUSH));
    }
  });
}

LRESULT EditProc(WindowHandle w, EditState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: s.caret = s.anchor = GetWindowText(w).size(); return 0;
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      // The text must be stored first, because the caret and scroll below are computed from what
      // GetWindowText returns. No EN_CHANGE is sent from this path.
      LRESULT r = DefWindowProc(w, message, wParam, lParam);
      std::u16string text = GetWindowText(w);
      s.caret = s.anchor = text.size();
      s.scroll = 0;
      KeepCaretVisible(w, s, text);
      return r;
    }
    case WM_CHAR: OnChar(w, s, static_cast<char16_t>(wParam)); return 0;
    case WM_KEYDOWN: OnKey(w, s, wParam); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(w);
      std::u16string text = GetWindowText(w);
      // Turns the tap into a pixel offset within the text. The signed 16-bit cast keeps
      // coordinates left of the window negative, which puts the caret at 0.
      int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))) - kPadding + s.scroll;
      std::size_t i = 0;
      while (i < text.size() && TextWidthIn(w, std::u16string_view(text).substr(0, i + 1)) <= x) ++i;
      s.caret = s.anchor = i;
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case EM_GETSEL: {
      auto from = static_cast<std::uint16_t>(std::min(s.anchor, s.caret));
      auto to = static_cast<std::uint16_t>(std::max(s.anchor, s.caret));
      return MAKELPARAM(from, to);
    }
    case EM_SETSEL: {
      std::size_t size = GetWindowText(w).size();
      auto from = static_cast<LPARAM>(static_cast<std::intptr_t>(wParam));
      // A negative start puts the anchor at the old caret, so this line must run before the caret
      // is overwritten. A negative end means the end of the text: 0 and -1 select everything.
      s.anchor = from < 0 ? s.caret : std::min(static_cast<std::size_t>(from), size);
      s.caret = lParam < 0 ? size : std::min(static_cast<std::size_t>(lParam), size);
      KeepCaretVisible(w, s, GetWindowText(w));
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    // A limit of 0 restores the default. Text already longer is not cut.
    case EM_LIMITTEXT: s.limit = wParam ? wParam : 30000; return 0;
    case EM_SETREADONLY:
      SetWindowLong(w, GWL_STYLE,
                    wParam ? (GetWindowLong(w, GWL_STYLE) | ES_READONLY) : (GetWindowLong(w, GWL_STYLE) & ~ES_READONLY));
      return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      bool focused = message == WM_SETFOCUS;
      // Set before the parent is notified, so a repaint triggered by its handler already sees the
      // new focus state.
      s.focused = focused;
      InvalidateRect(w, nullptr, true);
      InputPanelFocusChanged(w, focused);
      NotifyParent(w, focused ? EN_SETFOCUS : EN_KILLFOCUS);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(w, nullptr, true); return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterEditClass() { RegisterWindowClass(kEditClassName, ControlProc<EditState, EditProc>); }

}  // namespace ce::host
