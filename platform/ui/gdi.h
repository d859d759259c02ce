// Painting: a small graphics interface over 32-bit pixel surfaces. Every
// top-level window paints into a surface of its own; the display composes them
// onto the device's screen in stacking order (see screen.h). Device contexts
// draw on a window's part of its surface (clipped to the window and its
// ancestors), on the screen, or on a bitmap (memory contexts).
//
// Colours are 0x00BBGGRR. Fonts are chosen by fontconfig from a description
// (face, height, weight) and drawn with FreeType; a negative height is the
// character height in pixels, a positive one the cell height.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/ui/window.h"

namespace ce {

using DeviceContext = Handle<struct DeviceContextTag>;
// Brushes, pens, fonts and bitmaps share one handle space, as SelectObject needs.
using GdiObject = Handle<struct GdiObjectTag>;
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return COLORREF{r} | (COLORREF{g} << 8) | (COLORREF{b} << 16);
}

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// DrawText formats.
inline constexpr std::uint32_t DT_LEFT = 0x0;
inline constexpr std::uint32_t DT_TOP = 0x0;
inline constexpr std::uint32_t DT_CENTER = 0x1;
inline constexpr std::uint32_t DT_RIGHT = 0x2;
inline constexpr std::uint32_t DT_VCENTER = 0x4;
inline constexpr std::uint32_t DT_WORDBREAK = 0x10;
inline constexpr std::uint32_t DT_SINGLELINE = 0x20;
inline constexpr std::uint32_t DT_NOCLIP = 0x100;
inline constexpr std::uint32_t DT_CALCRECT = 0x400;
inline constexpr std::uint32_t DT_END_ELLIPSIS = 0x8000;

inline constexpr std::uint32_t SRCCOPY = 0xCC0020;

// Device capabilities and system metrics.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// System colours; the static-control background is the device's special index.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_STATIC = 0x40000019;

inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;

// A font's description.
struct LogFont {
  int height = 0;
  int width = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  std::u16string faceName;
};

// A bitmap's description as the device reports it: exactly 24 bytes.
struct BitmapInfo {
  std::int32_t type = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t widthBytes = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitsPerPixel = 32;
  std::uint32_t bits = 0;  // the pixels are not addressable through the description
};
static_assert(sizeof(BitmapInfo) == 24);

struct PaintStruct {
  DeviceContext dc;
  bool erase = false;
  Rect paint;
};

struct TextMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int averageCharWidth = 0;
};

DeviceContext GetDC(WindowHandle window);  // null window: the whole screen
bool ReleaseDC(WindowHandle window, DeviceContext dc);
DeviceContext CreateCompatibleDC(DeviceContext dc);
bool DeleteDC(DeviceContext dc);
// Sends WM_ERASEBKGND when the window asked for it, and gives a context clipped to the window.
DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint);
bool EndPaint(WindowHandle window, const PaintStruct* paint);

GdiObject GetStockObject(int index);
GdiObject CreateSolidBrush(COLORREF colour);
GdiObject CreatePen(int style, int width, COLORREF colour);
GdiObject CreateFontIndirect(const LogFont& description);
GdiObject CreateCompatibleBitmap(DeviceContext dc, int width, int height);
// A bitmap from 32-bit pixels, rows top-down, 0x00RRGGBB each.
GdiObject CreateBitmapFromPixels(int width, int height, std::span<const std::uint32_t> pixels);
// Copies the object's description (LogFont or BitmapInfo) into out; returns the bytes written, 0 on failure.
int GetObject(GdiObject object, int size, void* out);
GdiObject SelectObject(DeviceContext dc, GdiObject object);  // returns the object it replaces
GdiObject GetCurrentObject(DeviceContext dc, int kind);      // kind: 1 pen, 2 brush, 6 font, 7 bitmap
bool DeleteObject(GdiObject object);                          // stock objects are never deleted

bool FillRect(DeviceContext dc, const Rect& rect, GdiObject brush);
bool Rectangle(DeviceContext dc, int left, int top, int right, int bottom);  // pen outline, brush inside
bool Ellipse(DeviceContext dc, int left, int top, int right, int bottom);  // pen outline, brush inside
bool Polyline(DeviceContext dc, std::span<const Point> points);
bool MoveToEx(DeviceContext dc, int x, int y, Point* previous);
bool LineTo(DeviceContext dc, int x, int y);
COLORREF SetPixel(DeviceContext dc, int x, int y, COLORREF colour);
COLORREF GetPixel(DeviceContext dc, int x, int y);  // 0xFFFFFFFF outside

int SetBkMode(DeviceContext dc, int mode);
COLORREF SetTextColor(DeviceContext dc, COLORREF colour);
COLORREF SetBkColor(DeviceContext dc, COLORREF colour);
// Draws text in rect; returns the height of the text drawn (0 on failure).
int DrawText(DeviceContext dc, std::u16string_view text, Rect* rect, std::uint32_t format);
bool ExtTextOut(DeviceContext dc, int x, int y, std::u16string_view text);
bool GetTextExtentPoint(DeviceContext dc, std::u16string_view text, Point* size);
bool GetTextMetrics(DeviceContext dc, TextMetrics* metrics);

bool BitBlt(DeviceContext dest, int x, int y, int width, int height, DeviceContext src, int srcX, int srcY,
            std::uint32_t rop);
bool StretchBlt(DeviceContext dest, int x, int y, int width, int height, DeviceContext src, int srcX, int srcY,
                int srcWidth, int srcHeight, std::uint32_t rop);

int GetDeviceCaps(DeviceContext dc, int index);
int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);
GdiObject GetSysColorBrush(int index);

}  // namespace ce
