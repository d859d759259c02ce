/*
 * Runs pages on simulated devices and checks the kit from opening to closing: template choice, the
 * failure box, message order, decoration, the page's power to turn defaults off, and the resource
 * library. The test page records each message it gets and answers from a table, so most tests set
 * answers, run a page and then read the record. UseDevice replaces the device and clears that
 * record, the shown boxes and the cached resolution, so answers must be set after it. Path and
 * font-height arithmetic is tested without a device.
 */
#include "dialogkit/dialog_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "dialogkit/testdata/kit_fixture.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files_host.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/shell_host.h"

namespace uvo::test {
namespace {

using namespace ce;

TEST_F(KitTest, OpensTheTemplateOfTheScreensShapeAndReturnsThePagesResult) {
  struct Row {
    int width, height, dpi;
    const char16_t* expected;
  };
  for (const Row& row : {Row{240, 320, 96, u"IDD_SFX_P"}, Row{320, 240, 96, u"IDD_SFX_L"},
                         Row{240, 240, 96, u"IDD_SFX_S"}, Row{480, 640, 192, u"IDD_SFX_P"},
                         Row{640, 480, 192, u"IDD_SFX_L"}}) {
    SCOPED_TRACE(ToUtf8(row.expected) + " on " + std::to_string(row.width) + "x" + std::to_string(row.height));
    UseDevice(row.width, row.height, row.dpi);
    // Filled by the probe while the page is open, because the window is gone once RunPage returns.
    std::u16string opened;
    // kProbeResult is what the probe step passes to EndDialog, so getting it back shows that the
    // page opened and closed normally.
    EXPECT_EQ(RunPage(SystemPages(), u"IDD_SFX", [&](WindowHandle page) { opened = host::DialogTemplateName(page); }),
              kProbeResult);
    EXPECT_EQ(opened, row.expected);
    EXPECT_TRUE(host::ShownMessageBoxes().empty());
  }
}

TEST_F(KitTest, APageWithoutTheTemplateOfTheScreensShapeShowsTheFailureBox) {
  // Portrait: the page's only template opens.
  EXPECT_EQ(RunPage(GetProgramModule(), u"IDD_ENCRYPT", {}), kProbeResult);
  EXPECT_TRUE(host::ShownMessageBoxes().empty());

  // Landscape and square: no fallback to the portrait template.
  for (auto [width, height, name] : {std::tuple{320, 240, "IDD_ENCRYPT_L"}, std::tuple{240, 240, "IDD_ENCRYPT_S"}}) {
    SCOPED_TRACE(name);
    UseDevice(width, height, 96);
    EXPECT_EQ(RunPage(GetProgramModule(), u"IDD_ENCRYPT", {}), -1);
    // The dialog was never created, so the page's procedure was not called even once.
    EXPECT_TRUE(gTestPage.seen.empty());
    auto boxes = host::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"MivoDialgoBox()");
    EXPECT_EQ(boxes[0].text, u"Attempted to open dialog resource " + FromUtf8(name) +
                                 u", but failed with error " + FromUtf8(std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND)) +
                                 u".");
    // MB_TOPMOST (0x40000) together with MB_ICONERROR (0x10).
    EXPECT_EQ(boxes[0].flags, 0x40010u);
  }
}

TEST_F(KitTest, AsksThePageInOrderBeforeItsInitialisationAndHidesEarlierMessages) {
  DialogContext* context = nullptr;
  // The context is freed when RunPage returns, so the pointer kept here may only be compared, not
  // followed.
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) { context = PageContext(page); });
  // The dialog's font arrives before its initialisation: the page never sees it.
  // The full-screen set-up resizes the page between the questions and the initialisation.
  ASSERT_GE(gTestPage.seen.size(), 8u);
  // Entries 0 to 4 are the five questions, 5 and 6 come from the full-screen resize, and 7 is the
  // initialisation. The relayout notice precedes WM_SIZE because KitDialogProc rearranges before
  // it passes the size on.
  EXPECT_EQ(gTestPage.seen[5], MIVO_NOTIFY_RELAYOUT);
  EXPECT_EQ(gTestPage.seen[6], WM_SIZE);
  std::vector<std::uint32_t> first(gTestPage.seen.begin(), gTestPage.seen.begin() + 5);
  first.push_back(gTestPage.seen[7]);
  EXPECT_EQ(first, (std::vector<std::uint32_t>{MIVO_QUERY_NO_HEADER, MIVO_QUERY_NO_RELAYOUT, MIVO_QUERY_NO_MENUBAR,
                                               MIVO_QUERY_NO_BACKGROUND, MIVO_QUERY_INIT_FLAGS, WM_INITDIALOG}));
  ASSERT_EQ(gTestPage.initParams.size(), 1u);
  // The page gets its context as the parameter of WM_INITDIALOG.
  EXPECT_EQ(gTestPage.initParams[0], reinterpret_cast<LPARAM>(context));
  // Painting is the kit's: the page hears of it by 1230, never by WM_PAINT or the erase message.
  EXPECT_EQ(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), WM_PAINT), 0);
  EXPECT_EQ(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), WM_ERASEBKGND), 0);
  EXPECT_GE(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), MIVO_NOTIFY_PAINT), 1);
  EXPECT_GE(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), MIVO_NOTIFY_RELAYOUT), 1);
}

TEST_F(KitTest, DecoratesThePageFullScreenWithMenuBarAndHiddenHelpers) {
  // Copied out of the context so that they can still be checked after the page has closed.
  WindowHandle tab, sip, bar;
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    DialogContext* context = PageContext(page);
    ASSERT_NE(context, nullptr);
    tab = context->tabWindow, sip = context->sipPrefWindow, bar = context->menuBarWindow;
    EXPECT_EQ(GetClassName(tab), u"SysTabControl32");
    EXPECT_EQ(GetClassName(sip), u"SIPPREF");
    for (WindowHandle hidden : {tab, sip}) {
      Rect r;
      GetWindowRect(hidden, &r);
      EXPECT_FALSE(IsWindowVisible(hidden));
      EXPECT_EQ(r.Width(), 0);
      EXPECT_EQ(GetParent(hidden), page);
    }
    EXPECT_EQ(GetClassName(bar), kMenuBarClassName);
    EXPECT_TRUE(context->menuBarMenu);
    EXPECT_TRUE(MenuItems(context->menuBarMenu).empty());
    // Flags 13: full screen between taskbar and menu bar, Done button, no input panel.
    Rect r;
    GetWindowRect(page, &r);
    // The bars take 26 rows each, which leaves the page rows 26 to 294, a height of 268.
    EXPECT_EQ(r, (Rect{0, 26, 240, 320 - 26}));
    EXPECT_EQ(host::DoneButtonOwner(), page);
    EXPECT_FALSE(host::InputPanelUp());
  });
  // Both helpers must be gone along with the page.
  EXPECT_FALSE(IsWindow(tab));
  EXPECT_FALSE(IsWindow(sip));
}

TEST_F(KitTest, ThePagesAnswersTurnTheDefaultsOff) {
  // A non-zero answer replaces the default flags as a whole, so full-screen sizing alone also
  // drops the Done button.
  gTestPage.answers = {{MIVO_QUERY_NO_MENUBAR, 1}, {MIVO_QUERY_INIT_FLAGS, SHIDIF_SIZEDLGFULLSCREEN}};
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    EXPECT_FALSE(PageContext(page)->menuBarWindow);
    for (WindowHandle top : TopLevelWindows()) EXPECT_NE(GetClassName(top), kMenuBarClassName);
    EXPECT_FALSE(host::DoneButtonOwner());
  });

  // No relayout: resizes reach the page without 1225 and move nothing.
  gTestPage = TestPage{};
  // The record was just reset, so the counts at the end cover this run only.
  gTestPage.answers = {{MIVO_QUERY_NO_RELAYOUT, 1}};
  RunPage(GetProgramModule(), u"IDD_CONTROLS", [&](WindowHandle page) {
    WindowHandle list = GetDlgItem(page, 1043);
    Rect before;
    GetWindowRect(list, &before);
    RotateTo(320, 240);
    Rect after;
    GetWindowRect(list, &after);
    // Compared in the page's own coordinates, since the rotation may move the page itself on the
    // screen.
    EXPECT_EQ(ScreenToClient(page, {after.left, after.top}), ScreenToClient(page, {before.left, before.top}));
    EXPECT_EQ(after.Height(), before.Height());
  });
  EXPECT_EQ(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), MIVO_NOTIFY_RELAYOUT), 0);
  // Proves that resizes did arrive, so the missing relayout notices come from the page's answer.
  EXPECT_GE(std::count(gTestPage.seen.begin(), gTestPage.seen.end(), WM_SIZE), 1);
}

TEST_F(KitTest, TakesItsResourcesFromTheLibraryBesideTheProgram) {
  host::SetModuleFileName(u"\\Program Files\\UVO BackUp\\UVOBackup.exe");
  ModuleHandle resources;
  EXPECT_EQ(Mivo_InitApp(GetProgramModule(), &resources), 1);
  // No library lies beside the program yet, so loading fails and the kit falls back to the
  // program's own module.
  EXPECT_EQ(resources, GetProgramModule());

  device_->Build({TreeEntry{u"\\Program Files\\UVO BackUp\\", "", FILE_ATTRIBUTE_DIRECTORY}});
  // The name follows from the module name set above: "UVOBackup.exe" loses ".exe" and gains
  // "Res.dll".
  std::filesystem::copy_file(UVO_RESOURCES_RES, device_->root() / "fs/Program Files/UVO BackUp/UVOBackupRes.dll");
  EXPECT_EQ(Mivo_InitApp(GetProgramModule(), &resources), 1);
  EXPECT_NE(resources, GetProgramModule());
  EXPECT_EQ(gMivoApp.resourceInstance, resources);
  EXPECT_TRUE(FindResource(resources, RT_DIALOG, ResourceName(u"IDD_MAINMENU_P")));

  // Without the out parameter the kit keeps to the program's module.
  EXPECT_EQ(Mivo_InitApp(GetProgramModule(), nullptr), 1);
  // The library is still on the device, but without the out parameter it is not even looked for,
  // and the earlier choice is overwritten.
  EXPECT_EQ(gMivoApp.resourceInstance, GetProgramModule());
}

TEST(ResourceLibraryPathTest, ReplacesTheFileNamesExtension) {
  struct Row {
    const char16_t* program;
    const char16_t* library;
  };
  // The second row has a dot only in the folder, so nothing is removed; in the third only the part
  // after the last dot goes.
  for (const Row& row : {Row{u"\\Program Files\\Tool\\Backup.exe", u"\\Program Files\\Tool\\BackupRes.dll"},
                         Row{u"\\Tool.d\\Backup", u"\\Tool.d\\BackupRes.dll"},
                         Row{u"\\a.b.exe", u"\\a.bRes.dll"}}) {
    SCOPED_TRACE(ToUtf8(row.program));
    EXPECT_EQ(ResourceLibraryPath(row.program), row.library);
  }
}

TEST(PointHeightTest, EightPointsRoundHalfUp) {
  // Exact heights are 10.67, 21.33, 8 and 14.56 pixels, so the rows cover rounding up, rounding
  // down and a whole number.
  for (auto [dpi, height] : {std::pair{96, -11}, std::pair{192, -21}, std::pair{72, -8}, std::pair{131, -15}}) {
    SCOPED_TRACE(dpi);
    EXPECT_EQ(PointHeight(8, dpi), height);
  }
}

TEST_F(KitTest, HighDpiMeansMoreThan96PixelsPerInch) {
  // 96 and 97 sit on either side of the limit. The kept resolution has to be forgotten between
  // rows, which UseDevice does, or each row would see the first one's 96.
  for (auto [dpi, high] : {std::pair{96, false}, std::pair{97, true}, std::pair{192, true}}) {
    SCOPED_TRACE(dpi);
    UseDevice(240, 320, dpi);
    EXPECT_EQ(ScreenDpiX(), dpi);
    EXPECT_EQ(IsHighDpi(), high);
  }
}

}  // namespace
}  // namespace uvo::test
