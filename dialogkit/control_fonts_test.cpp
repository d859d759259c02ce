/*
 * Checks which buttons of a page turn bold, what the bold font looks like and how many are made.
 * Each test runs a page through the fixture, whose probe gets the page's window after everything
 * has been painted, and compares font handles or reads the font's description. Handles can be
 * compared because a page has one bold font, held in its context.
 */
#include "dialogkit/control_fonts.h"

#include <gtest/gtest.h>

#include "dialogkit/testdata/kit_fixture.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/gdi_host.h"

namespace uvo::test {
namespace {

using namespace ce;

GdiObject FontOf(WindowHandle page, int id) {
  return GdiObject{static_cast<std::uint32_t>(SendMessage(GetDlgItem(page, id), WM_GETFONT, 0, 0))};
}

TEST_F(KitTest, PushButtonsAreBoldAndOtherButtonsKeepTheTemplateFont) {
  struct Row {
    ce::ModuleHandle module;
    const char16_t* page;
    std::vector<int> bold, notBold;
  };
  const Row rows[] = {
      // Cancel, the disabled Back and the default Next; radio, check box, push-like check box, group box.
      {GetProgramModule(), u"IDD_CONTROLS", {1029, 1027, 1028}, {1001, 1057, 1064, 1070}},
      {SystemPages(), u"IDD_MAINMENU", {1029, 1027, 1028}, {1001, 1020, 1021}},
      {SystemPages(), u"IDD_SCHEDULE", {1029, 1027, 1028}, {1057, 1064, 1086, 1087, 1088, 1091}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.page));
    RunPage(row.module, row.page, [&](WindowHandle page) {
      // The kit has already set its fonts when the probe runs, so this is the handle every push
      // button should carry.
      GdiObject bold = PageContext(page)->boldFont;
      ASSERT_TRUE(bold);
      for (int id : row.bold) EXPECT_EQ(FontOf(page, id), bold) << id;
      for (int id : row.notBold) {
        EXPECT_TRUE(GetDlgItem(page, id)) << id;
        // The page's own font is the template's, so equality means the kit left this control
        // alone.
        EXPECT_EQ(FontOf(page, id), GdiObject{static_cast<std::uint32_t>(SendMessage(page, WM_GETFONT, 0, 0))}) << id;
      }
    });
  }
}

TEST_F(KitTest, TheBoldFontIsEightPointBoldTahomaAtBothResolutions) {
  // 8 points are 10.67 pixels at 96 dpi and 21.33 at 192. Rounding the final value gives 11 and
  // 21, so the doubled screen does not simply double the height.
  for (auto [width, height, dpi, pixels] : {std::tuple{240, 320, 96, -11}, std::tuple{480, 640, 192, -21}}) {
    SCOPED_TRACE(dpi);
    UseDevice(width, height, dpi);
    RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
      LogFont description;
      ASSERT_GT(GetObject(PageContext(page)->boldFont, sizeof description, &description), 0);
      EXPECT_EQ(description.weight, FW_BOLD);
      EXPECT_EQ(description.height, pixels);
      EXPECT_EQ(description.faceName, u"Tahoma");

      // Painted: the bold "Cancel" covers more dark pixels than the same text in the template font.
      auto darkPixels = [&](int id) {
        WindowHandle button = GetDlgItem(page, id);
        Rect r;
        GetWindowRect(button, &r);
        std::vector<std::uint32_t> screen = host::ComposeScreen();
        int dark = 0;
        // Leaves out two pixels on each side to keep the button's edge out of the count. A pixel
        // is dark when its lowest colour byte is below 0x60.
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
          for (int x = r.left + 2; x < r.right - 2; ++x)
            if ((screen[static_cast<std::size_t>(y * host::ScreenWidth() + x)] & 0xFF) < 0x60) ++dark;
        return dark;
      };
      int boldDark = darkPixels(1029);
      // Puts the template font back with a redraw request; UpdateWindow then paints at once, so
      // the second count sees the lighter text.
      SendMessage(GetDlgItem(page, 1029), WM_SETFONT, static_cast<WPARAM>(SendMessage(page, WM_GETFONT, 0, 0)), 1);
      UpdateWindow(GetDlgItem(page, 1029));
      EXPECT_GT(boldDark, darkPixels(1029));
    });
  }
}

TEST_F(KitTest, OnePageMakesOneBoldFont) {
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    GdiObject bold = PageContext(page)->boldFont;
    int live = host::LiveGdiObjects();
    // A radio button, a check box and a group box: ApplyControlFonts skips them, but a direct call
    // does not look at the style.
    for (int id : {1001, 1057, 1070}) {
      EXPECT_TRUE(Mivo_SetBoldFont(page, id));
      EXPECT_EQ(FontOf(page, id), bold);
    }
    EXPECT_FALSE(Mivo_SetBoldFont(page, 4242));
    EXPECT_EQ(host::LiveGdiObjects(), live);
  });

  // A page without push buttons has no bold font until asked; a missing control still creates it.
  RunPage(GetProgramModule(), u"IDD_ENCRYPT", [&](WindowHandle page) {
    DialogContext* context = PageContext(page);
    DestroyWindow(GetDlgItem(page, 1029));
    DeleteObject(context->boldFont);
    // The slot must be cleared along with the deletion, or the setter would take the old handle
    // for a usable font.
    context->boldFont = {};
    EXPECT_FALSE(Mivo_SetBoldFont(page, 4242));
    LogFont description;
    ASSERT_GT(GetObject(context->boldFont, sizeof description, &description), 0);
    EXPECT_EQ(description.weight, FW_BOLD);
    // No control supplied a font here, yet the height is right because it comes from the screen
    // alone.
    EXPECT_EQ(description.height, -11);
  });
}

}  // namespace
}  // namespace uvo::test
