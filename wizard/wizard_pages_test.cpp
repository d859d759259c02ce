/*
 * Drives the wizard's pages on a simulated device and checks what they show and what they leave in
 * the shared program state. A run opens the main menu on the test's own thread, which stays inside
 * the dialog until the quit request, while a second thread clicks, types and answers boxes. A
 * recording page takes the place of the schedule page and the progress dialog, so gHandovers tells
 * what the wizard passed on. The state is global and outlives a run, so UseDevice has to come
 * before each run, also between the rows of a table. The rules for file names are tested without
 * opening a page.
 */
#include "wizard/wizard_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "pagekit/page_behaviour.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/processes_host.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog_host.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui_script.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"
#include "wizard/path_page.h"
#include "wizard/size_estimate.h"

namespace uvo {

// What the wizard handed to the page it opened last: the schedule page or the
// backup progress dialog.
struct Handover {
  // The name of the template really shown, so it carries the suffix "_P": a page opened as
  // "IDD_PROCESS" is recorded as "IDD_PROCESS_P".
  std::u16string page;
  std::int32_t mode = 0;
  CategorySelection categories;
  std::u16string target;
  std::u16string name;
};
// Filled on the dialog's thread and read by the tests after RunWizard has returned. An empty list
// means that the run reached neither the schedule page nor the progress dialog.
std::vector<Handover> gHandovers;

namespace {
// Stands in for the schedule page and the backup progress dialog, the pages of
// other flows: records the handover; Done (or any command) ends the run, as
// those pages do.
std::intptr_t HandoverPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM, ce::LPARAM) {
  if (message == ce::WM_INITDIALOG) {
    // Copies the globals at the moment the page opens, so the record keeps what was handed over
    // even if they change later. The values follow the order of Handover's fields.
    gHandovers.push_back({ce::host::DialogTemplateName(page), BackupMode, Categories, TargetFolder, BackupFileName});
    return 1;
  }
  // The quit request also closes the pages stacked below, which lets the main menu's call in
  // RunWizard return.
  if (message == ce::WM_COMMAND) ce::PostQuitMessage(0);
  return 0;
}
}  // namespace

namespace test {
namespace {

using ce::FromUtf8;
using ce::ToUtf8;

// The wizard on a fresh device, opened at the main menu on this thread and
// driven from a second thread the way a person would, by UI script lines and
// a few direct steps.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDevice(TestDeviceConfig()); }
  // These settings belong to the host and not to the fixture, so they would carry over into the
  // next test. The queue in particular still holds the quit request that ended the run.
  void TearDown() override {
    ce::host::SetInteractiveDisplay(false);
    ce::host::ResetThreadQueue();
    ce::host::ResetScreenSize();
  }

  void UseDevice(const ce::host::DeviceConfig& config) {
    // The old device is destroyed before the new one is built; the assignment alone would
    // construct the new one while the old one still existed.
    device_.reset();
    device_ = std::make_unique<TempDevice>(config);
    ce::host::ResetScreenSize();
    ForgetScreenDpi();
    // A finished run leaves its quit request pending, as RunWizard checks. Without this reset the
    // next main menu would find it and close at once.
    ce::host::ResetThreadQueue();
    ce::host::ClearShownMessageBoxes();
    ce::host::SetInteractiveDisplay(true);
    Mivo_InitApp(ce::GetProgramModule(), nullptr);
    // 0 stands for no choice made yet; the main menu turns it into a full backup when it opens.
    BackupMode = 0;
    Categories = {};
    TargetFolder.clear();
    BackupFileName.clear();
    gHandovers.clear();
    // One procedure serves both handovers; the recorded page name tells them apart.
    WizardHandovers = {HandoverPageProc, HandoverPageProc};
  }

  // Opens the main menu and runs driver on another thread; returns once the
  // run has ended (the quit request). The driver's last step ends the run, or
  // the run is ended for it.
  void RunWizard(const std::function<void()>& driver) {
    // The thread starts before the main menu exists, so a driver has to begin by waiting for
    // "IDD_MAINMENU_P". It uses driver by reference, which holds because the join below comes
    // before this function returns.
    std::thread person([&] {
      driver();
      // A driver that stops early, for instance on a failed assertion, leaves a page open. Without
      // this the main menu's call would never return and the test would hang.
      if (ce::host::TopDialog()) ce::host::QuitEverywhere(0);
    });
    MivoDialgoBox(ce::GetProgramModule(), u"IDD_MAINMENU", {}, MainMenuProc);
    person.join();
    // Tells a run ended by the quit request from a main menu that merely closed with a result of
    // its own.
    EXPECT_TRUE(ce::IsQuitPending());
  }

  // Runs UI script lines; a failing line fails the test.
  static bool Script(const std::string& text) {
    // A line that cannot be parsed and a step that fails are both recorded as test failures, but
    // the driver carries on unless it checks the returned value.
    std::string error;
    auto lines = ce::host::ParseUiScript(text, &error);
    if (!lines) {
      ADD_FAILURE() << error;
      return false;
    }
    ce::host::UiScriptOptions options;
    options.timeoutMs = 5000;
    ce::host::UiScriptResult result = ce::host::RunUiScript(*lines, options);
    if (!result.ok) ADD_FAILURE() << result.message;
    return result.ok;
  }

  // Replaces the text of a control of the top page (typing only appends).
  static void SetText(int id, std::u16string_view text) {
    // Acts on whichever page is on top, so the script must have waited for the right page first.
    // The wait for idle lets the page take in the new text before the next step.
    ce::SetDlgItemText(ce::host::TopDialog(), id, text);
    ce::host::WaitForIdle(5000);
  }

  static std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> texts;
    for (const auto& box : ce::host::ShownMessageBoxes()) texts.push_back(box.caption + u": " + box.text);
    return texts;
  }

  // Uses the same function as the file page, so the page tests show that the default name is used;
  // its format is checked on fixed dates in WizardFileNames.
  static std::u16string Today() { return DefaultBackupFileName(ce::GetLocalTime()); }

  std::unique_ptr<TempDevice> device_;
};

TEST(WizardFileNames, DefaultNameAndTheSuffixRule) {
  ce::SystemTime date;
  date.year = 2007, date.month = 1, date.day = 3;
  EXPECT_EQ(DefaultBackupFileName(date), u"BackUp2007_1_3.exe");
  date.year = 2026, date.month = 12, date.day = 31;
  EXPECT_EQ(DefaultBackupFileName(date), u"BackUp2026_12_31.exe");

  struct Row {
    const char16_t* typed;
    const char16_t* name;
  };
  // The rows sit around the four-character limit: ".abc" is just long enough and its dot is the
  // first character, while "a.b" is one short and gets the suffix.
  for (const Row& row : {Row{u"", u".exe"}, Row{u"abc", u"abc.exe"}, Row{u"MyBackup", u"MyBackup.exe"},
                         Row{u"backup.txt", u"backup.txt"}, Row{u"Backup.zip", u"Backup.zip"},
                         Row{u".abc", u".abc"}, Row{u"a.b", u"a.b.exe"}}) {
    SCOPED_TRACE(ToUtf8(row.typed));
    EXPECT_EQ(BackupFileNameFor(row.typed), row.name);
  }

  // 259 characters in all fit a device path; 260 do not.
  EXPECT_TRUE(FitsDevicePath(u"\\My Documents", std::u16string(259 - 14, u'a')));
  // "\My Documents" has 13 characters and the separator adds one, hence the 14: a name of 245
  // characters fits and one of 246 does not.
  EXPECT_FALSE(FitsDevicePath(u"\\My Documents", std::u16string(260 - 14, u'a')));
}

TEST_F(WizardTest, TheMainMenuShowsTheModeAndOpensItsPage) {
  struct Row {
    std::int32_t modeBefore;
    const char* checked;
    std::int32_t modeAfter;
    const char* next;
  };
  // 0 and 7 are not modes the menu offers, so both must come out as a full backup with its button
  // checked.
  const Row rows[] = {{0, "1001", kFullBackup, "IDD_PATHMENU_P"},
                      {7, "1001", kFullBackup, "IDD_PATHMENU_P"},
                      {kCustomBackup, "1020", kCustomBackup, "IDD_OPTION_P"},
                      {kScheduledBackup, "1021", kScheduledBackup, "IDD_SCHEDULE_P"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.modeBefore);
    UseDevice(TestDeviceConfig());
    BackupMode = row.modeBefore;
    RunWizard([&] {
      Script("wait IDD_MAINMENU_P\ncheck " + std::string(row.checked) + " checked\n");
      // 1027 is Back, which has nowhere to go from the first page.
      EXPECT_FALSE(ce::IsWindowEnabled(ce::GetDlgItem(ce::host::TopDialog(), 1027)));
      // Read before Next is clicked: the menu has to correct the mode as it opens, not when it is
      // left.
      EXPECT_EQ(BackupMode, row.modeAfter);
      Script(std::string("click 1028\nwait ") + row.next + "\n");
    });
  }

  // The radio buttons set the mode; the schedule page gets it.
  UseDevice(TestDeviceConfig());
  // Two buttons are clicked in turn to show that the last one decides the mode.
  RunWizard([&] {
    Script("wait IDD_MAINMENU_P\nclick 1020\nclick 1021\nclick 1028\nwait IDD_SCHEDULE_P\ndone\n");
  });
  ASSERT_EQ(gHandovers.size(), 1u);
  EXPECT_EQ(gHandovers[0].page, u"IDD_SCHEDULE_P");
  EXPECT_EQ(gHandovers[0].mode, kScheduledBackup);
}

TEST_F(WizardTest, DoneCancelAndCloseEndTheRunFromEveryPage) {
  struct Row {
    const char* steps;  // from the main menu to the page
    const char* page;
    const char* end;
  };
  // Done is tried on the main menu alone, because it means something else further on: on the file
  // page it returns to the page below, and on the summary page it works out the estimate again. A
  // steps text must be empty or end in a newline, since "wait" is appended straight to it.
  const Row rows[] = {
      {"", "IDD_MAINMENU_P", "done"},
      {"", "IDD_MAINMENU_P", "click 1029"},
      {"", "IDD_MAINMENU_P", "close"},
      {"click 1020\nclick 1028\n", "IDD_OPTION_P", "click 1029"},
      {"click 1020\nclick 1028\n", "IDD_OPTION_P", "close"},
      {"click 1028\n", "IDD_PATHMENU_P", "click 1029"},
      {"click 1028\n", "IDD_PATHMENU_P", "close"},
      {"click 1028\nwait IDD_PATHMENU_P\nclick 1028\n", "IDD_NOTICE_P", "click 1029"},
      {"click 1028\nwait IDD_PATHMENU_P\nclick 1028\n", "IDD_NOTICE_P", "close"},
      {"click 1028\nwait IDD_PATHMENU_P\nclick 1028\nwait IDD_NOTICE_P\nclick 1028\n", "IDD_WARN_P", "click 1029"},
      {"click 1028\nwait IDD_PATHMENU_P\nclick 1028\nwait IDD_NOTICE_P\nclick 1028\n", "IDD_WARN_P", "close"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.page) + " " + row.end);
    UseDevice(TestDeviceConfig());
    RunWizard([&] {
      // A failed assertion leaves only this lambda; RunWizard then ends the run, and the loop goes
      // on with the next row.
      ASSERT_TRUE(Script(std::string("wait IDD_MAINMENU_P\n") + row.steps + "wait " + row.page + "\n"));
      if (std::string(row.end) == "close") {
        // Posted and not sent, so the driver does not wait inside the page's procedure while the
        // pages close.
        ce::PostMessage(ce::host::TopDialog(), ce::WM_CLOSE, 0, 0);
      } else {
        Script(row.end);
      }
      // Every page closes at once: nobody else ends the run.
      for (int i = 0; i < 500 && ce::host::TopDialog(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The loop above allows 500 waits of 10 ms, about five seconds. The check has to stand
      // inside the driver, because RunWizard afterwards closes whatever is still open and would
      // hide a page left behind.
      EXPECT_FALSE(ce::host::TopDialog());
    });
    EXPECT_TRUE(gHandovers.empty());
  }
}

TEST_F(WizardTest, AFullBackupHandsTheTargetToTheProgressDialog) {
  // 300000 + 1000 bytes are 293.95 KB. The figure is checked again after Done; a total that ran on
  // would be 302000 bytes, or 294.92 KB.
  device_->Build({{u"\\My Documents\\a.doc", std::string(1000, 'a')}});
  // Plays an application the user left open, which the warning page has to close.
  ASSERT_NE(ce::host::AddDeviceProcess(u"pword.exe", u"\\Windows\\pword.exe"), 0u);
  RunWizard([&] {
    // Backslashes are escaped twice, once for C++ and once for the script, so four of them here
    // stand for one in the control's text.
    Script(
        "wait IDD_MAINMENU_P\n"
        "click 1028\n"
        "wait IDD_PATHMENU_P\n"
        "check 1009 \"" + ToUtf8(Today()) + "\"\n"
        "check 1014 \"Storage Card\"\n"
        "choose 1014 \"My Documents\"\n"
        "click 1028\n"
        "wait IDD_NOTICE_P\n"
        "check 1075 \"\\\\My Documents\\\\" + ToUtf8(Today()) + "\"\n"
        "check 1024 \"293.95 KB \"\n"
        "done\n"
        "check 1024 \"293.95 KB \"\n"
        "click 1028\n"
        "wait IDD_WARN_P\n"
        "click 1028\n"
        "wait IDD_PROCESS_P\n"
        "done\n");
  });
  ASSERT_EQ(gHandovers.size(), 1u);
  const Handover& h = gHandovers[0];
  EXPECT_EQ(h.page, u"IDD_PROCESS_P");
  EXPECT_EQ(h.mode, kFullBackup);
  EXPECT_EQ(h.target, u"\\My Documents");
  EXPECT_EQ(h.name, Today());
  EXPECT_EQ(h.categories.pimData + h.categories.emails + h.categories.registry + h.categories.myDocuments, 0);
  // The warning page closed the user's applications before the progress dialog opened.
  std::vector<ce::host::DeviceProcess> running;
  ASSERT_TRUE(ce::host::ListDeviceProcesses(running));
  EXPECT_TRUE(std::none_of(running.begin(), running.end(), [](const auto& p) { return p.exeFile == u"pword.exe"; }));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(WizardTest, TheOptionPageAsksForACategoryAndKeepsOnlyTheTicksShown) {
  RunWizard([&] {
    Script(
        "wait IDD_MAINMENU_P\nclick 1020\nclick 1028\nwait IDD_OPTION_P\n"
        // Nothing ticked: the box, and the page stays.
        "click 1028\nanswer OK\nwait IDD_OPTION_P\n"
        "tick 1043 1\nclick 1028\nwait IDD_PATHMENU_P\n");
    // Done on the file page keeps the selection; the tick then taken back is gone.
    EXPECT_EQ(Categories.emails, 1);
    // Items count from 0, so 1 is the emails and 2 the registry. "403.2K" also proves that the
    // emails are off: with them the sum of the Messaging folder would have replaced the fixed
    // figure.
    Script(
        "done\nwait IDD_OPTION_P\nuntick 1043 1\ntick 1043 2\nclick 1028\nwait IDD_PATHMENU_P\n"
        "click 1028\nwait IDD_NOTICE_P\ncheck 1024 \"403.2K\"\n"
        "click 1028\nwait IDD_WARN_P\nclick 1028\nwait IDD_PROCESS_P\ndone\n");
  });
  ASSERT_EQ(gHandovers.size(), 1u);
  const CategorySelection& c = gHandovers[0].categories;
  EXPECT_EQ(gHandovers[0].mode, kCustomBackup);
  EXPECT_EQ((std::vector<int>{c.pimData, c.emails, c.registry, c.myDocuments}), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Notification: Please select items you want to save!"}));
  EXPECT_EQ(ce::host::ShownMessageBoxes()[0].flags, ce::MB_OK | ce::MB_SETFOREGROUND);
}

TEST_F(WizardTest, TheOptionPageListsTheFourCategoriesUnticked) {
  RunWizard([&] {
    Script("wait IDD_MAINMENU_P\nclick 1020\nclick 1028\nwait IDD_OPTION_P\n");
    ce::WindowHandle list = ce::GetDlgItem(ce::host::TopDialog(), 1043);
    ASSERT_EQ(ce::SendMessage(list, ce::LVM_GETITEMCOUNT, 0, 0), 4);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 4; ++i) {
      ce::ListViewItem item;
      item.mask = ce::LVIF_TEXT;
      item.item = i;
      ce::SendMessage(list, ce::LVM_GETITEMTEXT, static_cast<ce::WPARAM>(i), reinterpret_cast<ce::LPARAM>(&item));
      texts.push_back(item.text);
      // The number of the state image sits in bits 12 to 15 of an item's state, so 0x1000 is image
      // 1, the empty check box.
      EXPECT_EQ(ce::SendMessage(list, ce::LVM_GETITEMSTATE, static_cast<ce::WPARAM>(i), ce::LVIS_STATEIMAGEMASK),
                0x1000);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"PIM Date (Task ,Appointment....", u"Emails", u"Registry",
                                                  u"My Documents"}));
    EXPECT_EQ(ce::SendMessage(list, ce::LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x24);
    // Back to the main menu through the file page's Back: the selection is cleared.
    Script("tick 1043 0\nclick 1028\nwait IDD_PATHMENU_P\nclick 1027\nwait IDD_OPTION_P\n");
    // Next on the option page had set this to 1 for the ticked item 0; the file page's Back
    // cleared it.
    EXPECT_EQ(Categories.pimData, 0);
    // Picks the full backup and cancels without Next, so the mode checked below comes from the
    // click on the button alone.
    Script("click 1027\nwait IDD_MAINMENU_P\nclick 1001\nclick 1029\n");
  });
  EXPECT_EQ(BackupMode, kFullBackup);
}

TEST_F(WizardTest, TheFilePageListsTheCardsThenMyDocuments) {
  struct Row {
    std::vector<const char16_t*> cards;
    const char* first;
  };
  // One device without cards and one with two: the box has to open on My Documents in the first
  // case and on the first card in the second.
  const Row rows[] = {{{}, "My Documents"}, {{u"SD Card", u"CF Card"}, "SD Card"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    ce::host::DeviceConfig config = TestDeviceConfig();
    config.cards.clear();
    for (const char16_t* card : row.cards) config.cards.push_back({card, 0});
    UseDevice(config);
    RunWizard([&] {
      Script("wait IDD_MAINMENU_P\nclick 1028\nwait IDD_PATHMENU_P\ncheck 1014 \"" + std::string(row.first) + "\"\n");
      ce::WindowHandle box = ce::GetDlgItem(ce::host::TopDialog(), 1014);
      std::vector<std::u16string> items;
      for (ce::LRESULT i = 0; i < ce::SendMessage(box, ce::CB_GETCOUNT, 0, 0); ++i) {
        // The length reported leaves out the terminating zero that CB_GETLBTEXT writes, so the
        // buffer gets one character more, which is cut off again afterwards.
        std::u16string text(static_cast<std::size_t>(ce::SendMessage(box, ce::CB_GETLBTEXTLEN, i, 0)) + 1, u'\0');
        ce::SendMessage(box, ce::CB_GETLBTEXT, i, reinterpret_cast<ce::LPARAM>(text.data()));
        text.resize(text.size() - 1);
        items.push_back(text);
      }
      std::vector<std::u16string> expected(row.cards.begin(), row.cards.end());
      expected.push_back(u"My Documents");
      EXPECT_EQ(items, expected);
      Script("click 1028\nwait IDD_NOTICE_P\nclick 1029\n");
    });
    // No location was chosen, so the target is the preselected first item behind a backslash.
    EXPECT_EQ(TargetFolder, u"\\" + FromUtf8(row.first));
  }
}

TEST_F(WizardTest, TheFilePageTakesTypedNamesAndLocations) {
  struct Row {
    const char16_t* name;
    const char16_t* location;
    const char16_t* fileName;
    const char16_t* folder;
  };
  // The locations are typed rather than chosen from the list. The page puts a backslash before the
  // text as it stands, so "\Temp" is expected back with two.
  const Row rows[] = {
      {u"MyBackup", u"Temp", u"MyBackup.exe", u"\\Temp"},
      {u"abc", u"\\Temp", u"abc.exe", u"\\\\Temp"},
      {u"backup.txt", u"My Documents", u"backup.txt", u"\\My Documents"},
      {u"", u"My Documents", u".exe", u"\\My Documents"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.name) + " in " + ToUtf8(row.location));
    UseDevice(TestDeviceConfig());
    RunWizard([&] {
      Script("wait IDD_MAINMENU_P\nclick 1028\nwait IDD_PATHMENU_P\n");
      SetText(1009, row.name);
      SetText(1014, row.location);
      Script("click 1028\nwait IDD_NOTICE_P\nclick 1029\n");
    });
    EXPECT_EQ(BackupFileName, row.fileName);
    EXPECT_EQ(TargetFolder, row.folder);
  }
}

TEST_F(WizardTest, ANameTooLongForADevicePathIsRefusedOnTheFilePage) {
  const std::u16string fits = std::u16string(259 - 14 - 4, u'n') + u".exe";  // "\My Documents\" + name = 259
  RunWizard([&] {
    Script("wait IDD_MAINMENU_P\nclick 1028\nwait IDD_PATHMENU_P\n");
    // The first name is one character over the limit, 13 + 1 + 246 = 260. The second has no dot in
    // the fourth place from the end, so it grows to 404 characters before it is measured.
    for (const std::u16string& name : {u"n" + fits, std::u16string(400, u'n')}) {
      SetText(1009, name);
      Script("choose 1014 \"My Documents\"\nclick 1028\nanswer OK\nwait IDD_PATHMENU_P\n");
      // UseDevice emptied the name, and a refused one must not reach it.
      EXPECT_TRUE(BackupFileName.empty());
    }
    SetText(1009, u"a");
    // Here the name is short and the location alone breaks the limit.
    SetText(1014, std::u16string(300, u'l'));
    Script("click 1028\nanswer OK\nwait IDD_PATHMENU_P\n");
    SetText(1009, fits);
    Script("choose 1014 \"My Documents\"\n");
    Script("click 1028\nwait IDD_NOTICE_P\nclick 1029\n");
  });
  EXPECT_EQ(BackupFileName, fits);
  EXPECT_EQ(TargetFolder.size() + 1 + BackupFileName.size(), 259u);
  auto boxes = ce::host::ShownMessageBoxes();
  // One box for each of the two names and one for the location; the name that just fits brings up
  // none.
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, u"UVO Backup");
    EXPECT_EQ(box.text, kPathTooLongText);
  }
}

TEST_F(WizardTest, AnExistingFileIsOverwrittenOnlyAfterYesWhateverItsLetterCase) {
  struct Row {
    const char* existing;
    const char* answer;  // empty: no question
    bool summaryOpens;
    bool fileKept;
  };
  // The last row holds the wanted name only as its beginning, so it must neither raise the
  // question nor be deleted.
  const Row rows[] = {
      {"BackUp2007_1_3.exe", "Yes", true, false},
      {"backup2007_1_3.exe", "Yes", true, false},  // the file system ignores the case
      {"BACKUP2007_1_3.EXE", "No", false, true},
      {"BackUp2007_1_3.exe.old", "", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.existing);
    UseDevice(TestDeviceConfig());
    const std::u16string existing = u"\\My Documents\\" + FromUtf8(row.existing);
    device_->Build({{existing, "an older backup"}});
    RunWizard([&] {
      Script("wait IDD_MAINMENU_P\nclick 1028\nwait IDD_PATHMENU_P\nchoose 1014 \"My Documents\"\n");
      SetText(1009, u"BackUp2007_1_3.exe");
      // The first character of answer is zero when the text is empty, so that row adds no answer
      // line and a box that did appear would keep the summary from opening.
      Script("click 1028\n" + (*row.answer ? std::string("answer ") + row.answer + "\n" : std::string()));
      Script(row.summaryOpens ? "wait IDD_NOTICE_P\nclick 1029\n" : "wait IDD_PATHMENU_P\nclick 1029\n");
    });
    // The run is cancelled before any backup starts, so a missing file can only have been deleted
    // by the answer Yes.
    EXPECT_EQ(Exists(existing), row.fileKept);
    auto boxes = ce::host::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), *row.answer ? 1u : 0u);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].caption, u"UVO Backup");
      EXPECT_EQ(boxes[0].text, u"File already exists.Do you want to overwrite it");
      EXPECT_EQ(boxes[0].flags, ce::MB_YESNO);
    }
  }
}

TEST_F(WizardTest, TheSummaryPageShowsPathEstimateAndFreeSpace) {
  ce::host::DeviceConfig config = TestDeviceConfig();
  config.cards[0].capacityBytes = 12345678;
  UseDevice(config);
  // An empty folder adds nothing to the estimate, which therefore shows the starting 300000 bytes,
  // "292.97 KB ".
  device_->Build({{u"\\Temp\\", "", ce::FILE_ATTRIBUTE_DIRECTORY}});
  RunWizard([&] {
    Script(
        "wait IDD_MAINMENU_P\nclick 1028\nwait IDD_PATHMENU_P\n"
        "check 1014 \"Storage Card\"\nclick 1028\nwait IDD_NOTICE_P\n"
        "check 1075 \"\\\\Storage Card\\\\" + ToUtf8(Today()) + "\"\n"
        "check 1078 \"11.77 MB (12,345,678 B)\"\n"
        "check 1024 \"292.97 KB \"\n"
        // Back uncovers the file page; a missing folder still opens the summary.
        "click 1027\nwait IDD_PATHMENU_P\n");
    SetText(1014, u"Missing");
    // The overwrite check finds no entries in a folder that does not exist, so the summary opens
    // without a question; there the free-space query fails.
    Script("click 1028\nwait IDD_NOTICE_P\ncheck 1078 \"Not available\"\nclick 1029\n");
  });
  EXPECT_EQ(TargetFolder, u"\\Missing");
}

TEST_F(WizardTest, EveryPageHasItsToolsMenuWithTheAboutBox) {
  RunWizard([&] {
    // Each step starts on the page the step before it reached, so the order matters; the loop ends
    // on the warning page with the others stacked below.
    for (const char* step : {"wait IDD_MAINMENU_P\n", "click 1020\nclick 1028\nwait IDD_OPTION_P\n",
                             "tick 1043 3\nclick 1028\nwait IDD_PATHMENU_P\n", "click 1028\nwait IDD_NOTICE_P\n",
                             "click 1028\nwait IDD_WARN_P\n"}) {
      Script(step);
      ce::WindowHandle page = ce::host::TopDialog();
      SCOPED_TRACE(ToUtf8(ce::host::DialogTemplateName(page)));
      // The page's own bar is the last one made: "Tools" opens "About"; "Main" is hidden.
      ASSERT_TRUE(PageMenuBar);
      // The pages below have bars of their own, so the parent shows that PageMenuBar belongs to
      // the page on top.
      EXPECT_EQ(ce::GetParent(PageMenuBar), page);
      auto menu = ce::MenuHandle{static_cast<std::uint32_t>(ce::SendMessage(PageMenuBar, ce::SHCMBM_GETMENU, 0, 0))};
      std::vector<ce::MenuItem> items = ce::MenuItems(menu);
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].text, u"Tools");
      ASSERT_EQ(items[0].popup.size(), 1u);
      EXPECT_EQ(items[0].popup[0].text, u"About");
      EXPECT_EQ(items[0].popup[0].id, 40003);
      // Tools, then About, tapped on the bar and its menu.
      ce::Rect bar;
      ce::GetWindowRect(PageMenuBar, &bar);
      ce::host::Tap({bar.left + 10, bar.top + bar.Height() / 2});
      ce::host::WaitForIdle(5000);
      ce::Rect popup;
      // The menu opens upwards from the bar, so a point 5 pixels above the bar's top edge lies in
      // the popup; the tap then lands just inside its top, on the first item.
      ce::GetWindowRect(ce::host::WindowAt({bar.left + 10, bar.top - 5}), &popup);
      ce::host::Tap({popup.left + 10, popup.top + 5});
      // The about box ends itself with Done and leaves the page as it was.
      Script("wait IDD_ABOUTBOX_P\ndone\n");
      // The same window has to be on top again, not merely a page of the same kind.
      EXPECT_EQ(ce::host::TopDialog(), page);
    }
    // Any other command in the about box ends the run.
    ce::PostMessage(ce::host::TopDialog(), ce::WM_COMMAND, 40003, 0);
    Script("wait IDD_ABOUTBOX_P\n");
    ce::PostMessage(ce::host::TopDialog(), ce::WM_COMMAND, 40003, 0);
    Script("wait IDD_ABOUTBOX_P\n");
    // Sent to the about box itself, where a command other than Done takes the whole stack of pages
    // down with it.
    ce::PostMessage(ce::host::TopDialog(), ce::WM_COMMAND, 2, 0);
    for (int i = 0; i < 500 && ce::host::TopDialog(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ce::host::TopDialog());
  });
  EXPECT_TRUE(gHandovers.empty());
}

}  // namespace
}  // namespace test
}  // namespace uvo
