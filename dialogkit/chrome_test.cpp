#include "dialogkit/chrome.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dialogkit/testdata/kit_fixture.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/gdi_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/shell.h"

namespace uvo::test {
namespace {

using namespace ce;

TEST(MulDivRoundTest, RoundsHalfAwayFromZero) {
  struct Row {
    int a, b, c, expected;
  };
  for (const Row& row : {Row{5, 3, 2, 8}, Row{-5, 3, 2, -8}, Row{1, 1, 3, 0}, Row{44, 35, 33, 47}, Row{2, 1, 3, 1},
                         Row{-2, 1, 3, -1}, Row{7, 0, 5, 0}, Row{1, 1, 0, -1}}) {
    SCOPED_TRACE(std::to_string(row.a) + "*" + std::to_string(row.b) + "/" + std::to_string(row.c));
    EXPECT_EQ(MulDivRound(row.a, row.b, row.c), row.expected);
  }
}

// The screen's pixels (0x00RRGGBB) with the page's client origin as 0, 0.
struct PagePixels {
  std::vector<std::uint32_t> screen = host::ComposeScreen();
  int width = host::ScreenWidth();
  Point origin;
  std::uint32_t At(int x, int y) const {
    return screen[static_cast<std::size_t>((origin.y + y) * width + origin.x + x)];
  }
};

// The box around the pixels of exactly colour inside the page's rectangle r.
Rect BoxOf(const PagePixels& pixels, std::uint32_t colour, Rect r) {
  Rect box{r.right, r.bottom, r.left, r.top};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (pixels.At(x, y) == colour) {
        box.left = std::min(box.left, x), box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

constexpr std::uint32_t kWhite = 0xFFFFFF;
// A device colour (0x00BBGGRR) as the screen holds it (0x00RRGGBB).
std::uint32_t ScreenColour(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr std::uint32_t kTitleBlue = 0x00009C;  // 0x009C0000 in the device's colour layout

int TextWidth(int height, int weight) {
  DeviceContext dc = GetDC({});
  GdiObject font = CreateFontIndirect(LogFont{height, 0, weight, false, u"Tahoma"});
  GdiObject old = SelectObject(dc, font);
  Point size;
  GetTextExtentPoint(dc, u"UVO BackUp", &size);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC({}, dc);
  return size.x;
}

TEST_F(KitTest, HeaderBandTitleAndBodyAtBothResolutions) {
  struct Row {
    int width, height, dpi;
    int band, titleLeft, titleTop, fontHeight;
  };
  for (const Row& row : {Row{240, 320, 96, 26, 23, 5, -11}, Row{480, 640, 192, 52, 46, 10, -21}}) {
    SCOPED_TRACE(row.dpi);
    UseDevice(row.width, row.height, row.dpi);
    RunPage(GetProgramModule(), u"IDD_ENCRYPT", [&](WindowHandle page) {
      PagePixels pixels;
      pixels.origin = ClientToScreen(page, {0, 0});
      EXPECT_EQ(HeaderBandHeight(), row.band);
      int right = row.width - 4;
      // White band, the separator line at its lower edge, then the body colour.
      for (int y = 0; y < row.band - 1; ++y) EXPECT_EQ(pixels.At(right, y), kWhite) << y;
      EXPECT_EQ(pixels.At(right, row.band), 0x000000u);
      EXPECT_EQ(pixels.At(right, row.band + 3), ScreenColour(GetSysColor(COLOR_STATIC)));
      EXPECT_NE(pixels.At(right, row.band + 3), kWhite);

      // The title in dark blue, starting at its place, as wide as bold 8-point Tahoma.
      Rect title = BoxOf(pixels, kTitleBlue, Rect{0, 0, row.width, row.band});
      ASSERT_LT(title.left, title.right) << "no title pixels";
      EXPECT_GE(title.left, row.titleLeft);
      EXPECT_LE(title.left, row.titleLeft + row.dpi / 48);
      EXPECT_GE(title.top, row.titleTop);
      EXPECT_LT(title.bottom, row.band);
      int bold = TextWidth(row.fontHeight, FW_BOLD);
      int regular = TextWidth(row.fontHeight, FW_NORMAL);
      EXPECT_NEAR(title.Width(), bold, row.dpi / 32);
      EXPECT_GT(std::abs(title.Width() - regular), row.dpi / 32);
      // Capital letters about 8 points high: 8 pixels at 96 dpi, twice at 192.
      EXPECT_NEAR(title.Height(), 8 * row.dpi / 96, row.dpi / 48 + 1);

      // The kit's header icon (the test resources have one): the first image, at 5, 5 or 10, 10.
      int at = row.titleTop, size = row.band * 16 / 26;
      EXPECT_EQ(pixels.At(at, at), 0xFF0000u);
      EXPECT_EQ(pixels.At(at + size - 1, at + size - 1), 0xFF0000u);
      EXPECT_EQ(pixels.At(at + size, at), kWhite);
      EXPECT_EQ(pixels.At(at - 1, at), kWhite);
    });
  }

  // Resources without the icon: no icon, the rest of the header as before.
  UseDevice(240, 320, 96);
  Mivo_InitApp(SystemPages(), nullptr);
  RunPage(GetProgramModule(), u"IDD_ENCRYPT", [&](WindowHandle page) {
    PagePixels pixels;
    pixels.origin = ClientToScreen(page, {0, 0});
    EXPECT_EQ(pixels.At(5, 5), kWhite);
    EXPECT_EQ(pixels.At(20, 20), kWhite);
    Rect title = BoxOf(pixels, kTitleBlue, Rect{0, 0, 240, 26});
    EXPECT_GE(title.left, 23);
    EXPECT_LE(title.left, 25);
  });
}

TEST_F(KitTest, AStretchedGridScalesEachImageOnItsOwn) {
  // 66 x 35 holding two images: red on the left, blue on the right.
  std::vector<std::uint32_t> source(66 * 35);
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 66; ++x) source[static_cast<std::size_t>(y * 66 + x)] = x < 33 ? 0xFF0000 : 0x0000FF;
  GdiObject bitmap = CreateBitmapFromPixels(66, 35, source);
  GdiObject stretched;
  ASSERT_TRUE(StretchBitmapGrid(bitmap, &stretched, 44, 0, 2, 1));
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(host::BitmapPixels(stretched, &w, &h, &pixels));
  EXPECT_EQ(w, 88);
  EXPECT_EQ(h, 47);
  for (int y : {0, 23, 46}) {
    EXPECT_EQ(pixels[static_cast<std::size_t>(y * 88 + 43)], 0xFF0000u);
    EXPECT_EQ(pixels[static_cast<std::size_t>(y * 88 + 44)], 0x0000FFu);
  }
  DeleteObject(stretched);

  // Its own size: nothing produced, the slot keeps its bitmap and nothing is deleted.
  int live = host::LiveGdiObjects();
  GdiObject slot = bitmap;
  EXPECT_TRUE(ReplaceWithStretched(&slot, 33, 35, 2, 1));
  EXPECT_EQ(slot, bitmap);
  EXPECT_EQ(host::LiveGdiObjects(), live);

  // Another size: the new bitmap takes the old one's place.
  EXPECT_TRUE(ReplaceWithStretched(&slot, 66, 70, 2, 1));
  EXPECT_NE(slot, bitmap);
  EXPECT_EQ(host::LiveGdiObjects(), live);
  BitmapInfo info;
  ASSERT_EQ(GetObject(slot, sizeof info, &info), 24);
  EXPECT_EQ(info.width, 132);
  EXPECT_EQ(info.height, 70);
  DeleteObject(slot);
}

TEST_F(KitTest, StretchingRefusesBadArgumentsAndReportsAnUnreadableBitmap) {
  std::vector<std::uint32_t> source(4 * 4, 0x123456);
  GdiObject bitmap = CreateBitmapFromPixels(4, 4, source);
  GdiObject out;
  EXPECT_FALSE(StretchBitmapGrid(bitmap, nullptr, 8, 8, 1, 1));
  EXPECT_FALSE(StretchBitmapGrid(bitmap, &out, 0, 0, 1, 1));
  EXPECT_FALSE(StretchBitmapGrid(bitmap, &out, 8, 8, 0, 1));
  EXPECT_FALSE(StretchBitmapGrid(bitmap, &out, 8, 8, 1, 0));
  EXPECT_FALSE(StretchBitmapGrid({}, &out, 8, 8, 1, 1));
  EXPECT_FALSE(StretchBitmapGrid(bitmap, &out, 8, 8, 5, 1));  // fewer pixels than images
  EXPECT_FALSE(out);
  EXPECT_TRUE(host::ShownMessageBoxes().empty());

  GdiObject font = CreateFontIndirect(LogFont{-11, 0, FW_NORMAL, false, u"Tahoma"});
  GdiObject slot = font;
  EXPECT_FALSE(ReplaceWithStretched(&slot, 8, 8, 1, 1));
  EXPECT_EQ(slot, font);
  auto boxes = host::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"nSize = 0, sizeof(bm) = 24.");
  EXPECT_EQ(boxes[0].caption, u"Status");
  EXPECT_EQ(boxes[0].flags, 0x40000u);
  DeleteObject(font);
  DeleteObject(bitmap);
}

// The place of a control in the page's client area.
Rect PlaceOf(WindowHandle page, int id) {
  Rect r;
  GetWindowRect(GetDlgItem(page, id), &r);
  Point topLeft = ScreenToClient(page, {r.left, r.top});
  return Rect{topLeft.x, topLeft.y, topLeft.x + r.Width(), topLeft.y + r.Height()};
}

Rect TemplatePlace(WindowHandle page, int x, int y, int cx, int cy) {
  Rect r{x, y, x + cx, y + cy};
  MapDialogRect(page, &r);
  return r;
}

TEST_F(KitTest, RotationMovesControlsToTheLandscapeTemplateAndKeepsSelectionsInView) {
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    WindowHandle list = GetDlgItem(page, 1043);
    for (int i = 0; i < 20; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
    WindowHandle combo = GetDlgItem(page, 1065);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendMessage(list, LB_SETCURSEL, 7, 0);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);  // the tall portrait list shows item 7 from the top
    EXPECT_EQ(PlaceOf(page, 1043), TemplatePlace(page, 6, 50, 144, 80));

    RotateTo(320, 240);
    EXPECT_EQ(PlaceOf(page, 1043), TemplatePlace(page, 6, 52, 150, 30));
    EXPECT_EQ(PlaceOf(page, 1029), TemplatePlace(page, 164, 20, 43, 13));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 7);
    LRESULT top = SendMessage(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_LE(top, 7);
    EXPECT_GT(top, 0) << "the short landscape list scrolled item 7 into view";
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "no selection stays none";

    RotateTo(240, 320);
    EXPECT_EQ(PlaceOf(page, 1043), TemplatePlace(page, 6, 50, 144, 80));
  });
}

TEST_F(KitTest, ASquareScreenRearrangesNothing) {
  UseDevice(240, 240, 96);
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    MoveWindow(GetDlgItem(page, 1029), 1, 1, 20, 20, true);
    SendMessage(page, WM_SIZE, 0, MAKELPARAM(240, 188));
    EXPECT_EQ(PlaceOf(page, 1029), (Rect{1, 1, 21, 21}));
  });
  EXPECT_GE(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), MIVO_NOTIFY_RELAYOUT), 2);

  // The same resize on a portrait screen puts the control back in its place.
  UseDevice(240, 320, 96);
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    MoveWindow(GetDlgItem(page, 1029), 1, 1, 20, 20, true);
    SendMessage(page, WM_SIZE, 0, MAKELPARAM(240, 268));
    EXPECT_EQ(PlaceOf(page, 1029), TemplatePlace(page, 6, 150, 43, 13));
  });
}

TEST_F(KitTest, BitmapControlsAreStretchedToTheirNewSizesOnlyOnHighDpiScreens) {
  const int pictures[] = {1050, 1051, 1052};
  Mivo_InitApp(SystemPages(), nullptr);  // the kit re-arranges from its own resources
  // Normal dpi: the bitmaps the dialog was created with stay.
  RunPage(SystemPages(), u"IDD_MAINMENU", [&](WindowHandle page) {
    std::vector<LRESULT> before;
    for (int id : pictures) before.push_back(SendMessage(GetDlgItem(page, id), STM_GETIMAGE, IMAGE_BITMAP, 0));
    RotateTo(320, 240);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(SendMessage(GetDlgItem(page, pictures[i]), STM_GETIMAGE, IMAGE_BITMAP, 0), before[i]);
  });

  UseDevice(480, 640, 192);
  Mivo_InitApp(SystemPages(), nullptr);
  RunPage(SystemPages(), u"IDD_MAINMENU", [&](WindowHandle page) {
    RotateTo(640, 480);
    for (int id : pictures) {
      SCOPED_TRACE(id);
      WindowHandle picture = GetDlgItem(page, id);
      GdiObject bitmap{static_cast<std::uint32_t>(SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0))};
      BitmapInfo info;
      ASSERT_EQ(GetObject(bitmap, sizeof info, &info), 24);
      Rect client;
      GetClientRect(picture, &client);
      EXPECT_EQ(info.width, client.Width());
      EXPECT_EQ(info.height, client.Height());
    }
  });
}

TEST_F(KitTest, AMissingTemplateOrControlStopsNothingElse) {
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    Rect before = PlaceOf(page, 1029);
    EXPECT_FALSE(ApplyTemplateLayout(GetProgramModule(), page, u"IDD_CONTROLS_X"));
    EXPECT_EQ(PlaceOf(page, 1029), before);

    DestroyWindow(GetDlgItem(page, 1043));
    EXPECT_FALSE(ApplyTemplateLayout(GetProgramModule(), page, u"IDD_CONTROLS_L"));
    EXPECT_EQ(PlaceOf(page, 1029), TemplatePlace(page, 164, 20, 43, 13));
  });
}

// What a user would find wrong on a page as the kit lays it out: a control
// under the header band, past the page's edges or over another control, and
// text that does not fit its control. A left-aligned text may lie in a control
// that reaches past the page's right edge as long as its text ends on the page;
// texts the pages replace when they run ("Static" placeholders) are not held to
// their width.
std::vector<std::string> LayoutProblems(WindowHandle page) {
  std::vector<std::string> problems;
  Rect client;
  GetClientRect(page, &client);
  Rect oneLine{0, 0, 4, 13};  // a closed combo box: its template height includes the drop-down list
  MapDialogRect(page, &oneLine);
  int scale = IsHighDpi() ? 2 : 1;
  DeviceContext dc = GetDC(page);
  std::vector<std::pair<std::string, Rect>> placed;
  for (WindowHandle c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    auto style = static_cast<std::uint32_t>(GetWindowLong(c, GWL_STYLE));
    if (!(style & WS_VISIBLE)) continue;
    std::u16string text = GetWindowText(c);
    std::u16string cls = GetClassName(c);
    std::string name = std::to_string(GetDlgCtrlID(c)) + " \"" + ToUtf8(text) + "\"";
    Rect w;
    GetWindowRect(c, &w);
    Point at = ScreenToClient(page, {w.left, w.top});
    Rect r{at.x, at.y, at.x + w.Width(), at.y + std::min(w.Height(), cls == kComboBoxClassName ? oneLine.bottom : w.Height())};
    bool placeholder = text == u"Static";
    bool leftText = CompareNoCase(cls, kStaticClassName) == 0 && (style & SS_TYPEMASK) == SS_LEFT;
    if (r.top < HeaderBandHeight()) problems.push_back(name + " reaches into the header band");
    if (r.left < 0 || r.bottom > client.bottom || (!placeholder && !leftText && r.right > client.right))
      problems.push_back(name + " reaches past the page's edge");
    for (const auto& [other, o] : placed)
      if (r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
        problems.push_back(name + " overlaps " + other);
    placed.emplace_back(name, r);
    if (text.empty() || placeholder) continue;

    GdiObject old = SelectObject(dc, GdiObject{static_cast<std::uint32_t>(SendMessage(c, WM_GETFONT, 0, 0))});
    Point extent;
    GetTextExtentPoint(dc, text, &extent);
    if (CompareNoCase(cls, kButtonClassName) == 0) {
      std::uint32_t type = style & BS_TYPEMASK;
      bool pushLike = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE);
      int room = pushLike ? r.Width() - 2 : r.Width() - 13 * scale - 4;
      if (extent.x > room || extent.y > r.Height()) problems.push_back(name + " does not fit its button");
    } else if (CompareNoCase(cls, kStaticClassName) == 0 && (style & SS_TYPEMASK) <= SS_RIGHT) {
      Rect wrapped{0, 0, r.Width(), 0};
      DrawText(dc, text, &wrapped, DT_WORDBREAK | DT_CALCRECT);
      if (wrapped.Height() > r.Height()) problems.push_back(name + " is cut off at its bottom");
      if (r.left + wrapped.Width() > client.right) problems.push_back(name + " runs past the page's edge");
    }
    SelectObject(dc, old);
  }
  ReleaseDC(page, dc);
  return problems;
}

TEST_F(KitTest, EveryPageFitsEveryScreenAtBothResolutions) {
  const char16_t* pages[] = {u"IDD_MAINMENU", u"IDD_OPTION", u"IDD_PATHMENU", u"IDD_NOTICE",  u"IDD_WARN",
                             u"IDD_ABOUTBOX", u"IDD_PROCESS", u"IDD_SFX",     u"IDD_SCHEDULE", u"IDD_SCHPATH",
                             u"IDD_SCHFINISH"};
  struct Screen {
    int width, height, dpi;
  };
  for (const Screen& screen : {Screen{240, 320, 96}, Screen{320, 240, 96}, Screen{240, 240, 96},
                               Screen{480, 640, 192}, Screen{640, 480, 192}, Screen{480, 480, 192}}) {
    UseDevice(screen.width, screen.height, screen.dpi);
    Mivo_InitApp(SystemPages(), nullptr);
    for (const char16_t* name : pages) {
      SCOPED_TRACE(ToUtf8(name) + " on " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                   " at " + std::to_string(screen.dpi) + " dpi");
      std::vector<std::string> problems;
      EXPECT_EQ(RunPage(SystemPages(), name, [&](WindowHandle page) { problems = LayoutProblems(page); }),
                kProbeResult);
      EXPECT_EQ(problems, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace uvo::test
