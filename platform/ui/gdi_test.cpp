/*
 * Checks the drawing interface by its results: the tests draw into memory contexts, read single
 * pixels back with GetPixel and compare them with exact colours. Most drawing tests start from a
 * canvas of one grey, so a pixel that is still grey shows that a call left it alone. Tests that
 * select their own pens, fonts or bitmaps keep what SelectObject returned and put it back before
 * deleting their own. Fonts, bitmap descriptions and device values are compared directly, without
 * a canvas.
 */
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include "platform/kernel/last_error.h"
#include "platform/ui/font_engine.h"
#include "platform/ui/message_queue.h"

namespace ce {
namespace {

// A memory context with a bitmap of the given size, filled with a grey background.
class Canvas {
 public:
  // Members are initialised in the order they are declared, so dc_ has to stay declared before
  // bitmap_, which is created from it.
  Canvas(int w, int h) : dc_(CreateCompatibleDC({})), bitmap_(CreateCompatibleBitmap(dc_, w, h)) {
    old_ = SelectObject(dc_, bitmap_);
    GdiObject grey = CreateSolidBrush(RGB(200, 200, 200));
    FillRect(dc_, Rect{0, 0, w, h}, grey);
    // The brush was only passed to FillRect and never selected, so it can go at once.
    DeleteObject(grey);
  }
  ~Canvas() {
    // The earlier bitmap goes back in first, so that bitmap_ is no longer selected when it is
    // deleted.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  DeviceContext dc() const { return dc_; }

 private:
  DeviceContext dc_;
  GdiObject bitmap_;
  GdiObject old_;
};

TEST(Gdi, FilledBandsEndExactlyAtTheirBottom) {
  Canvas c(240, 60);
  FillRect(c.dc(), Rect{0, 0, 240, 26}, GetStockObject(WHITE_BRUSH));
  struct Row {
    int x, y;
    COLORREF want;
  };
  // The bottom edge is exclusive: a rectangle from 0 to 26 fills rows 0 to 25, and row 26 stays
  // grey. The last entry reads x = 240 on a canvas 240 wide, which is outside and gives
  // 0xFFFFFFFF.
  const Row rows[] = {{0, 0, RGB(255, 255, 255)},   {239, 25, RGB(255, 255, 255)}, {0, 26, RGB(200, 200, 200)},
                      {120, 26, RGB(200, 200, 200)}, {240, 0, 0xFFFFFFFF}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetPixel(c.dc(), rows[i].x, rows[i].y), rows[i].want);
  }
}

TEST(Gdi, PolylinesLeaveOutTheLastPointAndWidePensAreThicker) {
  Canvas c(100, 100);
  Point line[] = {{0, 26}, {50, 26}};
  // No pen has been selected yet, so this also fixes the context's initial pen: black and one
  // pixel thick, as row 27 must stay grey. From x = 0 to 50 the line inks 0 to 49.
  EXPECT_TRUE(Polyline(c.dc(), line));
  EXPECT_EQ(GetPixel(c.dc(), 0, 26), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(c.dc(), 49, 26), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(c.dc(), 50, 26), RGB(200, 200, 200));
  EXPECT_EQ(GetPixel(c.dc(), 10, 27), RGB(200, 200, 200));

  GdiObject pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
  GdiObject old = SelectObject(c.dc(), pen);
  Point wide[] = {{0, 52}, {60, 52}};
  Polyline(c.dc(), wide);
  // Counts black rows in one column around y = 52. Exactly two must be dark, but the test leaves
  // open on which side of 52 the second one lies.
  int dark = 0;
  for (int y = 50; y < 55; ++y) dark += GetPixel(c.dc(), 30, y) == RGB(0, 0, 0);
  EXPECT_EQ(dark, 2);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

// Ellipses are round: the corners of their rectangle stay untouched, the outline
// is the pen's and the inside the brush's, and a null pen leaves a filled disc.
TEST(Gdi, EllipsesAreRoundWithPenOutlineAndBrushInside) {
  Canvas c(40, 40);
  GdiObject pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
  // Only the first pen and brush returned are kept, because those are the context's own; the later
  // selections replace objects of this test or stock ones.
  GdiObject oldPen = SelectObject(c.dc(), pen);
  GdiObject oldBrush = SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(Ellipse(c.dc(), 0, 0, 26, 26));
  SelectObject(c.dc(), GetStockObject(NULL_PEN));
  SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Ellipse(c.dc(), 30, 30, 40, 40));
  struct Spot {
    int x, y;
    COLORREF want;
  };
  const COLORREF grey = RGB(200, 200, 200), white = RGB(255, 255, 255), black = RGB(0, 0, 0);
  // The first ellipse covers pixels 0 to 25. Going down column 13, rows 0 and 1 are the two-pixel
  // outline and row 2 is already white, while x = 26 lies past the right edge. The second covers
  // 30 to 39 and, having no outline, is black right up to its edge pixels, such as (35, 30) and
  // (34, 39).
  const Spot spots[] = {{0, 0, grey},    {25, 0, grey},  {0, 25, grey},  {25, 25, grey},  {2, 2, grey},
                        {13, 0, black},  {13, 1, black}, {0, 13, black}, {25, 13, black}, {13, 25, black},
                        {13, 2, white},  {13, 13, white}, {4, 13, white}, {26, 13, grey},
                        {35, 35, black}, {30, 30, grey}, {39, 39, grey}, {35, 30, black}, {34, 39, black}};
  for (const Spot& s : spots) EXPECT_EQ(GetPixel(c.dc(), s.x, s.y), s.want) << s.x << "," << s.y;
  // Left equals right here; an ellipse with no width must be refused.
  EXPECT_FALSE(Ellipse(c.dc(), 10, 10, 10, 20));
  SelectObject(c.dc(), oldBrush);
  SelectObject(c.dc(), oldPen);
  DeleteObject(pen);
}

TEST(Gdi, FontsAreChosenByFontconfigAndKeepTheirDescription) {
  struct Case {
    LogFont d;
    int pixelHeightMin, pixelHeightMax;
  };
  // Negative heights give the character height, so the full line may be somewhat taller: -11
  // allows 11 to 15 pixels. The positive 13 asks for the cell height itself, with one pixel of
  // leeway either way.
  const Case cases[] = {
      {{-11, 0, FW_BOLD, false, u"Tahoma"}, 11, 15},
      {{-21, 0, FW_BOLD, false, u"Tahoma"}, 21, 27},
      {{-11, 0, FW_NORMAL, false, u"MS Shell Dlg"}, 11, 15},
      {{13, 0, FW_NORMAL, false, u"Tahoma"}, 12, 14},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto f = host::ResolveFont(cases[i].d);
    EXPECT_NE(host::FamilyOf(*f).find("DejaVu Sans"), std::string::npos) << host::FamilyOf(*f);
    int h = host::MetricsOf(*f).height;
    EXPECT_GE(h, cases[i].pixelHeightMin);
    EXPECT_LE(h, cases[i].pixelHeightMax);
    GdiObject font = CreateFontIndirect(cases[i].d);
    LogFont back;
    EXPECT_EQ(GetObject(font, sizeof back, &back), static_cast<int>(sizeof back));
    // The object must give back the description it was created from: faceName stays Tahoma
    // although the font resolved for it is a DejaVu Sans.
    EXPECT_EQ(back.height, cases[i].d.height);
    EXPECT_EQ(back.weight, cases[i].d.weight);
    EXPECT_EQ(back.faceName, cases[i].d.faceName);
    DeleteObject(font);
  }
  // Bold text is wider than regular text of the same size.
  auto bold = host::ResolveFont({-11, 0, FW_BOLD, false, u"Tahoma"});
  auto regular = host::ResolveFont({-11, 0, FW_NORMAL, false, u"Tahoma"});
  EXPECT_GT(host::TextWidth(*bold, u"UVO BackUp"), host::TextWidth(*regular, u"UVO BackUp"));
}

TEST(Gdi, TextIsDrawnInsideItsRectangleInTheTextColour) {
  Canvas c(240, 40);
  FillRect(c.dc(), Rect{0, 0, 240, 26}, GetStockObject(WHITE_BRUSH));
  GdiObject font = CreateFontIndirect({-11, 0, FW_BOLD, false, u"Tahoma"});
  GdiObject old = SelectObject(c.dc(), font);
  SetBkMode(c.dc(), TRANSPARENT);
  // Blue 0x9C with no red or green, as colours here are 0x00BBGGRR.
  SetTextColor(c.dc(), 0x009C0000);
  Rect title{23, 5, 240, 21};
  EXPECT_GT(DrawText(c.dc(), u"UVO BackUp", &title, DT_SINGLELINE | DT_LEFT | DT_TOP), 0);
  int inked = 0, outside = 0, darkest = 255 * 3;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 240; ++x) {
      COLORREF p = GetPixel(c.dc(), x, y);
      bool background = p == RGB(255, 255, 255) || p == RGB(200, 200, 200);
      // Whatever is neither white nor canvas grey counts as ink, including the partly covered
      // pixels at the edges of letters.
      if (background) continue;
      if (title.Contains({x, y})) {
        ++inked;
        // Adds red and green only, which are both 0 in the text colour, so a fully covered pixel
        // gives 0. The starting value of 765 is above the largest possible sum, 510.
        darkest = std::min(darkest, int(p & 0xFF) + int((p >> 8) & 0xFF));
        EXPECT_GE((p >> 16) & 0xFF, p & 0xFF) << "blue dominates";
      } else {
        ++outside;
      }
    }
  }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(darkest, 0) << "fully covered pixels have the exact text colour";
  SelectObject(c.dc(), old);
  DeleteObject(font);
}

TEST(Gdi, BitmapsDescribeThemselvesIn24BytesAndStretch) {
  // Pixels passed in are 0x00RRGGBB, so 0x00FF0000 is red here, while GetPixel reports the same
  // red as 0x000000FF.
  std::vector<std::uint32_t> px(66 * 35, 0x00FF0000);
  for (int y = 0; y < 35; ++y)
    for (int x = 33; x < 66; ++x) px[y * 66 + x] = 0x000000FF;  // right image blue
  GdiObject source = CreateBitmapFromPixels(66, 35, px);
  BitmapInfo info;
  ASSERT_EQ(GetObject(source, sizeof info, &info), 24);
  EXPECT_EQ(info.width, 66);
  EXPECT_EQ(info.height, 35);

  DeviceContext from = CreateCompatibleDC({});
  DeviceContext to = CreateCompatibleDC({});
  GdiObject target = CreateCompatibleBitmap(to, 88, 47);
  GdiObject oldFrom = SelectObject(from, source);
  GdiObject oldTo = SelectObject(to, target);
  // Each 33 by 35 half is stretched to 44 by 47. Columns 43 and 44 are the two sides of the seam,
  // and their pure colours show that neither half takes in pixels of the other.
  EXPECT_TRUE(StretchBlt(to, 0, 0, 44, 47, from, 0, 0, 33, 35, SRCCOPY));
  EXPECT_TRUE(StretchBlt(to, 44, 0, 44, 47, from, 33, 0, 33, 35, SRCCOPY));
  EXPECT_EQ(GetPixel(to, 43, 46), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(to, 44, 0), RGB(0, 0, 255));
  // A value set beforehand proves that the refused raster operation sets the error itself.
  SetLastError(0xDEADBEEF);
  EXPECT_FALSE(StretchBlt(to, 0, 0, 1, 1, from, 0, 0, 1, 1, 0x00EE0086));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  DeleteObject(source);
  DeleteObject(target);
}

TEST(Gdi, ScreenCapabilitiesAndColours) {
  DeviceContext screen = GetDC({});
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  ReleaseDC({}, screen);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  // The special index 0x40000019 and its low part 0x19 must name the same colour.
  EXPECT_EQ(GetSysColor(COLOR_STATIC), GetSysColor(0x19));
  EXPECT_NE(GetSysColor(COLOR_STATIC), RGB(255, 255, 255)) << "the white header band must stand out";
}

}  // namespace
}  // namespace ce
