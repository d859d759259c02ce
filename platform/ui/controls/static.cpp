// Static controls: text (left, centred, right, wrapped at word breaks) and
// bitmaps (SS_BITMAP, the image given with STM_SETIMAGE).
#include <utility>

#include "platform/ui/controls/control_common.h"

namespace ce::host {
namespace {

// Draws a label or a bitmap, chosen by the window's style bits. Only the image handle is stored
// here; the text is fetched from the window and the bitmap's size from the bitmap at each paint.
struct StaticState {
  GdiObject image;
};

void Paint(WindowHandle w, const StaticState& s) {
  auto style = static_cast<std::uint32_t>(GetWindowLong(w, GWL_STYLE));
  std::u16string text = GetWindowText(w);
  PaintControl(w, [&](DeviceContext dc, Rect r) {
    FillRect(dc, r, ControlBackground(w, dc));
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
      BitmapInfo info;
      // Without an image, or when its details can't be read in full, only the background is drawn.
      if (!s.image || GetObject(s.image, sizeof info, &info) != sizeof info) return;
      DeviceContext mem = CreateCompatibleDC(dc);
      GdiObject old = SelectObject(mem, s.image);
      // An image 40 wide in a control 100 wide starts at 30; a wider image gets a negative start
      // and shows its middle.
      int x = (style & SS_CENTERIMAGE) ? (r.Width() - info.width) / 2 : 0;
      int y = (style & SS_CENTERIMAGE) ? (r.Height() - info.height) / 2 : 0;
      BitBlt(dc, x, y, info.width, info.height, mem, 0, 0, SRCCOPY);
      // The bitmap is taken out of the memory context before that is deleted, leaving it free for
      // the next paint.
      SelectObject(mem, old);
      DeleteDC(mem);
      return;
    }
    std::uint32_t format = DT_WORDBREAK | DT_LEFT;
    if ((style & SS_TYPEMASK) == SS_CENTER) format = DT_WORDBREAK | DT_CENTER;
    if ((style & SS_TYPEMASK) == SS_RIGHT) format = DT_WORDBREAK | DT_RIGHT;
    DrawLabel(dc, w, text, r, format, RGB(0, 0, 0));
  });
}

LRESULT StaticProc(WindowHandle w, StaticState& s, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    case STM_SETIMAGE: {
      if (wParam != IMAGE_BITMAP) return 0;
      // Neither handle is deleted here; the old one is returned to the sender.
      GdiObject old = std::exchange(s.image, GdiObject{static_cast<std::uint32_t>(lParam)});
      InvalidateRect(w, nullptr, true);
      return static_cast<LRESULT>(old.value);
    }
    case STM_GETIMAGE: return wParam == IMAGE_BITMAP ? static_cast<LRESULT>(s.image.value) : 0;
    case WM_LBUTTONUP:
      // A tap is reported on release, and only if the style asks for it.
      if (GetWindowLong(w, GWL_STYLE) & SS_NOTIFY) NotifyParent(w, STN_CLICKED);
      return 0;
    case WM_ENABLE: InvalidateRect(w, nullptr, true); return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

void RegisterStaticClass() { RegisterWindowClass(kStaticClassName, ControlProc<StaticState, StaticProc>); }

}  // namespace ce::host
