// The schedule pages on a fresh device, opened as the main menu opens them and
// driven from a second thread by UI scripts, as a person would drive them.
#include "schedule/pages/schedule_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "platform/kernel/clock_host.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files_host.h"
#include "platform/notify/run_app_at_time_host.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog_host.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_script.h"
#include "profile/profile_text.h"
#include "schedule/schedule_settings.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tests/support/test_times.h"

namespace uvo {
namespace {

using namespace ce;

// UseDevice makes kProgram the running module and points ScheduleProfilePath at kProfile, so the
// pages register and write exactly what Registration and Profile look for.
constexpr std::u16string_view kProgram = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
constexpr std::u16string_view kProfile = u"\\Program Files\\UVO BackUp\\Schedulelog.ini";

// The Part's example profile: every day, both options, 08:30, the card's folder, saved on 5 March 2007.
constexpr std::string_view kExampleProfile =
    "[Schbackfile]\nOff=2\nReset=1\nSAT=6\nFRI=5\nTHURS=4\nWED=3\nTUES=2\nMON=1\nSUN=7\nTime=8:30\n"
    "Filename=2007_3_5.exe\nPath=\\Storage Card\\UVO_BACKUP\n";

// text as a quoted argument of a UI script line.
std::string Quoted(std::u16string_view text) {
  // Backslashes and quotes get a backslash in front, so \Storage Card is written "\\Storage Card"
  // in the script. Working byte by byte is enough, because no byte of a longer UTF-8 character
  // equals either sign.
  std::string quoted = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}
std::string Quoted(std::string_view utf8) { return Quoted(FromUtf8(utf8)); }

// Acts on the open pages from its own thread.
class PageDriver {
 public:
  // Runs a UI script; a failing line fails the test and skips what follows.
  void Script(std::string_view text) {
    // ADD_FAILURE does not stop this thread, so the flag makes later steps return at once instead
    // of acting on pages that never opened.
    if (failed_) return;
    std::string error;
    auto lines = host::ParseUiScript(text, &error);
    if (!lines) {
      ADD_FAILURE() << error;
      failed_ = true;
      return;
    }
    host::UiScriptResult result = host::RunUiScript(*lines, {});
    if (!result.ok) {
      ADD_FAILURE() << result.message;
      failed_ = true;
    }
  }

  // The open page made from template (for example "IDD_SCHEDULE_P").
  static WindowHandle Page(std::u16string_view templateName) {
    // Pages are opened by a name such as IDD_SCHEDULE, while the open window reports the template
    // in use, IDD_SCHEDULE_P. An empty handle means that the page is not open.
    for (WindowHandle top : TopLevelWindows())
      if (host::DialogTemplateName(top) == templateName) return top;
    return {};
  }

  // Sets the schedule page's time picker, keeping its date.
  void SetTime(int hour, int minute, int second) {
    if (failed_) return;
    WindowHandle picker = GetDlgItem(Page(u"IDD_SCHEDULE_P"), 1059);
    SystemTime t;
    // The picker's value is fetched first and written back whole, so that only hour, minute and
    // second differ.
    SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
  }

  // Fails the test unless every schedule page closes within five seconds, as
  // the quit request closes them all.
  void ExpectPagesClosed() {
    if (failed_) return;
    // 500 rounds of 10 ms make the five seconds. The pages open on top of one another, so a quit
    // must close the ones underneath as well, and each of the three is looked for.
    for (int i = 0; i < 500; ++i) {
      if (!Page(u"IDD_SCHEDULE_P") && !Page(u"IDD_SCHPATH_P") && !Page(u"IDD_SCHFINISH_P")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the pages stayed open";
    failed_ = true;
  }

  // The time picker and the two option boxes of the schedule page: "ID", then
  // " disabled" and " checked" as they apply.
  static std::vector<std::string> Controls() {
    std::vector<std::string> states;
    // 1059 is the time picker, 1060 the reset box and 1061 the off box.
    for (int id : {1059, 1060, 1061}) {
      WindowHandle control = GetDlgItem(Page(u"IDD_SCHEDULE_P"), id);
      std::string state = std::to_string(id);
      if (!IsWindowEnabled(control)) state += " disabled";
      const bool checked = SendMessage(control, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
      // The picker is no button, so its answer to BM_GETCHECK is left out.
      if (id != 1059 && checked) state += " checked";
      states.push_back(state);
    }
    return states;
  }

  // The items of the folder page's list, in its order.
  static std::vector<std::u16string> FolderItems() {
    WindowHandle list = GetDlgItem(Page(u"IDD_SCHPATH_P"), 1065);
    std::vector<std::u16string> items;
    for (LRESULT i = 0; i < SendMessage(list, CB_GETCOUNT, 0, 0); ++i) {
      // CB_GETLBTEXTLEN leaves out the closing zero, so the buffer has one unit more. Storing
      // text.c_str() then cuts that zero off again.
      std::u16string text(static_cast<std::size_t>(SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1,
                          u'\0');
      SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
      items.push_back(text.c_str());
    }
    return items;
  }

 private:
  bool failed_ = false;
};

class SchedulePagesTest : public testing::Test {
 protected:
  void SetUp() override { UseDevice(test::TestDeviceConfig()); }
  // A quit or message still queued on this thread would reach the dialogs of the next test.
  void TearDown() override { host::ResetThreadQueue(); }

  void UseDevice(const host::DeviceConfig& config) {
    // The old device has to go before the new one is made; assigning the new one directly would
    // build it while the old one still exists.
    device_.reset();
    device_ = std::make_unique<test::TempDevice>(config);
    device_->Build({{u"\\Program Files\\UVO BackUp\\", ""}});
    host::SetModuleFileName(kProgram);
    ScheduleProfilePath = kProfile;
    // These states lie outside the device object and would carry over from the use before, for
    // instance the message boxes shown by an earlier row of a table.
    host::ResetScreenSize();
    ForgetScreenDpi();
    host::ResetThreadQueue();
    host::ClearShownMessageBoxes();
    Mivo_InitApp(GetProgramModule(), nullptr);
    // At 8:00 the example's 8:30 is still ahead, so its launch falls on the same day; the date
    // also gives Filename=2007_3_5.exe.
    SetClock(test::Date(2007, 3, 5, 8, 0), 1);  // a Monday morning
  }

  static void SetClock(SystemTime now, int dayOfWeek) {
    // The weekday comes from the caller and must fit the date: 5 March 2007 is a Monday, hence 1.
    now.dayOfWeek = static_cast<std::uint16_t>(dayOfWeek);
    ASSERT_TRUE(host::SetDeviceClock(now));
  }

  // Opens the schedule page as the main menu does, while drive acts on the
  // pages; returns the page's result once every page has closed. The run ends
  // (as the quit request ends it) when drive is done and a page is still open.
  std::intptr_t RunSchedulePage(const std::function<void(PageDriver&)>& drive) {
    // MivoDialgoBox keeps the calling thread busy until the page closes, so the driver needs a
    // thread of its own. The lambda may hold drive by reference because the thread is joined
    // before this function returns.
    std::thread person([&] {
      PageDriver driver;
      drive(driver);
      // Ends the page's message loop even when the script failed midway; without it the call below
      // could wait forever.
      host::QuitEverywhere(0);
    });
    const std::intptr_t result = MivoDialgoBox(GetProgramModule(), u"IDD_SCHEDULE", {}, SchedulePageProc);
    // Joined before the reset, so that the driver's quit request has already been made and is
    // cleared with the rest.
    person.join();
    host::ResetThreadQueue();
    return result;
  }

  std::optional<std::string> Profile() const {
    if (!test::Exists(kProfile)) return std::nullopt;
    return device_->ReadFile(kProfile);
  }

  // The program's registered launch, or nullopt.
  static std::optional<SystemTime> Registration() {
    std::vector<host::RunAtTimeRegistration> registrations;
    EXPECT_TRUE(host::ListRunAtTimeRegistrations(registrations));
    // Registrations of other programs are passed over, and the first one for kProgram is turned
    // back from ticks into a date.
    for (const host::RunAtTimeRegistration& r : registrations)
      if (r.program == kProgram) {
        SystemTime due;
        EXPECT_TRUE(FileTimeToSystemTime(FileTime::FromTicks(r.due), &due));
        return due;
      }
    return std::nullopt;
  }

  // Both overloads give the same unpadded form, such as 2007-3-5 8:30:0, so times compare as text
  // and a mismatch is readable. A missing registration gives "(none)", which no real time equals.
  static std::string Registered(int year, int month, int day, int hour, int minute, int second) {
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + " " +
           std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second);
  }
  static std::string Registered(const std::optional<SystemTime>& t) {
    return t ? Registered(t->year, t->month, t->day, t->hour, t->minute, t->second) : "(none)";
  }

  std::unique_ptr<test::TempDevice> device_;
};

// Ticks "Enable scheduled backup", sets the time and leaves for the folder page.
constexpr std::string_view kEnableAndWait = "wait IDD_SCHEDULE_P\nclick 1057\ncheck 1028 Next\n";
// 1028 is the Next button on the schedule page and on the folder page alike, so the wait must come
// before another click on 1028.
constexpr std::string_view kToFolderPage = "click 1028\nwait IDD_SCHPATH_P\n";

// Goes through the whole wizard once: the controls before and after enabling, the summary texts,
// then the exact text of the profile and the registered launch.
TEST_F(SchedulePagesTest, ThePartsExampleGivesItsThirteenLinesAndRegistersThatMorning) {
  RunSchedulePage([](PageDriver& d) {
    d.Script("wait IDD_SCHEDULE_P\ncheck 1057 unchecked\ncheck 1028 Finish\ncheck 1064 checked\ncheck 1092 checked\n");
    // The time and the two options wait for "Enable scheduled backup"; reset is ticked already.
    EXPECT_EQ(d.Controls(), (std::vector<std::string>{"1059 disabled", "1060 disabled checked", "1061 disabled"}));
    d.Script("click 1057\ncheck 1028 Next\nclick 1061\n");
    EXPECT_EQ(d.Controls(), (std::vector<std::string>{"1059", "1060 checked", "1061 checked"}));
    d.SetTime(8, 30, 0);
    d.Script(kToFolderPage);
    d.Script(R"(check 1065 "\\Storage Card\\UVO_BACKUP"
click 1028
wait IDD_SCHFINISH_P
check 1097 "SUN,MON,TUES,WED,THURS,FRI,SAT"
check 1085 "At 8:30:0"
check 1075 "\\Storage Card\\UVO_BACKUP"
click 1084
)");
    // Without this check the quit at the end of RunSchedulePage would hide that Finish had not
    // ended the program.
    d.ExpectPagesClosed();
  });
  EXPECT_EQ(Profile(), std::string(kExampleProfile));
  EXPECT_EQ(Registered(Registration()), Registered(2007, 3, 5, 8, 30, 0));
  EXPECT_TRUE(host::ShownMessageBoxes().empty());
}

TEST_F(SchedulePagesTest, TheTickedDaysTimeAndOptionsReachTheSummaryAndTheProfile) {
  struct Row {
    const char* what;
    std::string untick;  // script lines run on the schedule page
    int hour, minute;
    std::string days, shownTime, profile;
  };
  // Every run begins with all days and reset ticked, so a click on a box unticks it and two clicks
  // leave it ticked. Numbers stay unpadded, 9:05 being shown as 9:5. With no day ticked the
  // schedule is still saved, with a time but no day keys.
  const Row rows[] = {
      {"Monday and Friday", "click 1064\nclick 1087\nclick 1088\nclick 1089\nclick 1092\n", 9, 5, "MON,FRI",
       "At 9:5:0",
       "[Schbackfile]\nReset=1\nFRI=5\nMON=1\nTime=9:5\nFilename=2007_3_5.exe\nPath=\\Storage Card\\UVO_BACKUP\n"},
      {"no day, no reset",
       "click 1064\nclick 1086\nclick 1087\nclick 1088\nclick 1089\nclick 1091\nclick 1092\nclick 1060\n", 23, 59, "",
       "At 23:59:0", "[Schbackfile]\nTime=23:59\nFilename=2007_3_5.exe\nPath=\\Storage Card\\UVO_BACKUP\n"},
      {"a day unticked and ticked again", "click 1064\nclick 1064\nclick 1086\n", 10, 0, "SUN,TUES,WED,THURS,FRI,SAT",
       "At 10:0:0",
       "[Schbackfile]\nReset=1\nSAT=6\nFRI=5\nTHURS=4\nWED=3\nTUES=2\nSUN=7\nTime=10:0\nFilename=2007_3_5.exe\n"
       "Path=\\Storage Card\\UVO_BACKUP\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunSchedulePage([&](PageDriver& d) {
      d.Script(std::string(kEnableAndWait) + row.untick);
      d.SetTime(row.hour, row.minute, 0);
      d.Script(std::string(kToFolderPage) + "click 1028\nwait IDD_SCHFINISH_P\ncheck 1097 \"" + row.days +
               "\"\ncheck 1085 \"" + row.shownTime + "\"\nclick 1084\n");
      d.ExpectPagesClosed();
    });
    // Comparing whole profiles shows that nothing from the row before stays in the file.
    EXPECT_EQ(Profile(), row.profile);
    EXPECT_EQ(Registered(Registration()), Registered(2007, 3, 5, row.hour, row.minute, 0));
  }
}

TEST_F(SchedulePagesTest, ATimeAlreadyPassedTodayIsRegisteredForTomorrow) {
  // 23:00 on the last day of March is past 22:15, so the launch crosses into 1 April, while
  // Filename keeps the day of saving, 31 March.
  SetClock(test::Date(2007, 3, 31, 23, 0), 6);  // a Saturday, late
  RunSchedulePage([](PageDriver& d) {
    d.Script(kEnableAndWait);
    d.SetTime(22, 15, 0);
    d.Script(std::string(kToFolderPage) + "click 1028\nwait IDD_SCHFINISH_P\ncheck 1085 \"At 22:15:0\"\nclick 1084\n");
    d.ExpectPagesClosed();
  });
  EXPECT_EQ(Registered(Registration()), Registered(2007, 4, 1, 22, 15, 0));
  EXPECT_NE(Profile()->find("Time=22:15\n"), std::string::npos);
  EXPECT_NE(Profile()->find("Filename=2007_3_31.exe\n"), std::string::npos);
}

TEST_F(SchedulePagesTest, FinishWithSchedulingOffRemovesTheScheduleAndEndsTheProgram) {
  // The second round starts with neither a profile nor a launch, left so by the first, and shows
  // that switching off works with nothing to remove.
  for (bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "after a saved schedule" : "with no schedule ever saved");
    if (saved) {
      device_->Build({{std::u16string(kProfile), std::string(kExampleProfile)}});
      const SystemTime due = test::Date(2007, 3, 6, 8, 30);
      ASSERT_TRUE(RunAppAtTime(kProgram, &due));
    }
    RunSchedulePage([](PageDriver& d) {
      d.Script("wait IDD_SCHEDULE_P\nclick 1028\n");
      d.ExpectPagesClosed();
    });
    EXPECT_EQ(Profile(), std::nullopt);
    EXPECT_EQ(Registration(), std::nullopt);
  }
}

TEST_F(SchedulePagesTest, OpenedAgainThePageStartsWithSchedulingOff) {
  device_->Build({{std::u16string(kProfile), std::string(kExampleProfile)}});
  // 1027 is the Back button, whose number becomes the dialog's result.
  EXPECT_EQ(RunSchedulePage([](PageDriver& d) {
              d.Script("wait IDD_SCHEDULE_P\nclick 1057\ncheck 1028 Next\nclick 1064\nclick 1027\n");
              d.ExpectPagesClosed();
            }),
            1027);
  EXPECT_EQ(Profile(), std::string(kExampleProfile)) << "going back changes nothing";
  // Sunday was unticked and scheduling enabled in the run before; both are back at their start,
  // and the saved profile does not show on the page either.
  RunSchedulePage([](PageDriver& d) {
    d.Script("wait IDD_SCHEDULE_P\ncheck 1057 unchecked\ncheck 1028 Finish\ncheck 1064 checked\n");
    EXPECT_EQ(d.Controls(), (std::vector<std::string>{"1059 disabled", "1060 disabled checked", "1061 disabled"}));
    // Scheduling is off, so this click is Finish and removes the saved profile.
    d.Script("click 1028\n");
    d.ExpectPagesClosed();
  });
  EXPECT_EQ(Profile(), std::nullopt);
}

TEST_F(SchedulePagesTest, TheFolderListHoldsEachCardsFolderOrMyDocumentsWithoutACard) {
  struct Row {
    const char* what;
    std::vector<const char16_t*> cards;
    std::vector<std::u16string> items;
  };
  const Row rows[] = {
      {"no card", {}, {u"\\My Documents\\UVO_BACKUP"}},
      {"one card", {u"Storage Card"}, {u"\\Storage Card\\UVO_BACKUP"}},
      {"two cards, sorted", {u"SD Card", u"CF Card"}, {u"\\CF Card\\UVO_BACKUP", u"\\SD Card\\UVO_BACKUP"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host::DeviceConfig config = test::TestDeviceConfig();
    config.cards.clear();
    for (const char16_t* card : row.cards) config.cards.push_back({card});
    UseDevice(config);
    std::vector<std::u16string> items;
    RunSchedulePage([&](PageDriver& d) {
      d.Script(std::string(kEnableAndWait) + std::string(kToFolderPage));
      // The list is read while the folder page is still open; items is compared only after the
      // driver thread has been joined.
      items = PageDriver::FolderItems();
      d.Script("check 1065 " + Quoted(row.items[0]) + "\nclick 1028\nwait IDD_SCHFINISH_P\ncheck 1075 " +
               Quoted(row.items[0]) + "\nclick 1084\n");
      d.ExpectPagesClosed();
    });
    EXPECT_EQ(items, row.items);
    // value_or lets a missing profile fail the comparison instead of throwing.
    EXPECT_NE(Profile().value_or("").find("\nPath=" + ToUtf8(row.items[0]) + "\n"), std::string::npos);
  }
}

TEST_F(SchedulePagesTest, TheFolderPageRefusesAFolderTheProfileCannotCarry) {
  const std::string card = "\\Storage Card\\UVO_BACKUP";  // what the list selected; typing adds to it
  struct Row {
    const char* what;
    std::string typed;
    const char16_t* refusal;  // the start of the box's text, or null when the folder is taken
  };
  // The selected folder has 24 characters, so 136 typed ones reach 160, which is still accepted,
  // and 137 reach 161. The Chinese row holds the UTF-8 bytes of two characters that do not fit
  // into 8 bits. A final '+' would be read as a continuation mark in the profile.
  const Row rows[] = {
      {"160 characters", std::string(160 - card.size(), 'a'), nullptr},
      {"161 characters", std::string(161 - card.size(), 'a'), u"The folder name is too long"},
      {"Chinese characters", "\\\xE5\xA4\x87\xE4\xBB\xBD", u"A scheduled backup cannot keep this folder name"},
      {"a trailing plus", "+", u"A scheduled backup cannot keep this folder name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UseDevice(test::TestDeviceConfig());
    RunSchedulePage([&](PageDriver& d) {
      d.Script(std::string(kEnableAndWait) + std::string(kToFolderPage) + "type 1065 " + Quoted(row.typed) +
               "\nclick 1028\n");
      if (row.refusal) {
        // A refusal leaves the folder page open with the typed text intact, so the run ends
        // through Cancel, 1029, and nothing is saved.
        d.Script("wait IDD_SCHPATH_P\ncheck 1065 " + Quoted(card + row.typed) + "\nclick 1029\n");
      } else {
        d.Script("wait IDD_SCHFINISH_P\ncheck 1075 " + Quoted(card + row.typed) + "\nclick 1084\n");
      }
      d.ExpectPagesClosed();
    });
    const auto boxes = host::ShownMessageBoxes();
    if (row.refusal) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, u"Notification");
      EXPECT_EQ(boxes[0].text.rfind(row.refusal, 0), 0u) << ToUtf8(boxes[0].text);
      EXPECT_FALSE(PageDriver::Page(u"IDD_SCHFINISH_P"));
      EXPECT_EQ(Profile(), std::nullopt);
      EXPECT_EQ(Registration(), std::nullopt);
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_NE(Profile().value_or("").find("\nPath=" + card + row.typed + "\n"), std::string::npos);
    }
  }
}

TEST_F(SchedulePagesTest, AProfileThatCannotBeWrittenRegistersNothingAndSaysSo) {
  // A launch from an earlier schedule is registered first, because a failed save must cancel it
  // too.
  const SystemTime earlier = test::Date(2007, 3, 6, 7, 0);
  ASSERT_TRUE(RunAppAtTime(kProgram, &earlier));
  RunSchedulePage([](PageDriver& d) {
    d.Script(std::string(kEnableAndWait) + std::string(kToFolderPage) + "click 1028\nwait IDD_SCHFINISH_P\n");
    // Made only after the summary is open, so that writes before that do not count, and kept until
    // the pages are closed, so that the whole save runs under it.
    test::FailingHostCalls full(test::HostCall::Write, 6);  // a few keys go in, then the medium is full
    d.Script("click 1084\n");
    d.ExpectPagesClosed();
  });
  // The keys written before the failure must not remain as a partial profile.
  EXPECT_EQ(Profile(), std::nullopt);
  EXPECT_EQ(Registration(), std::nullopt);
  const auto boxes = host::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"UVO Backup");
  EXPECT_EQ(boxes[0].text, u"The schedule could not be saved in \\Program Files\\UVO BackUp\\Schedulelog.ini. "
                           u"No scheduled backup will run.");
}

TEST_F(SchedulePagesTest, DoneAboutAndClosingFollowEachPagesRules) {
  RunSchedulePage([](PageDriver& d) {
    auto top = [] { return ToUtf8(host::DialogTemplateName(host::TopDialog())); };
    // PostMessage returns before the page has acted, so each post is followed by a step that waits
    // for its effect.
    auto post = [](std::uint32_t message, WPARAM command) { PostMessage(host::TopDialog(), message, command, 0); };
    d.Script(std::string(kEnableAndWait) + std::string(kToFolderPage) + "click 1028\nwait IDD_SCHFINISH_P\n");
    // The summary: closing has no effect, About opens the about box on top, Done goes back.
    post(WM_CLOSE, 0);
    // A page that stays open gives nothing to wait for; the pause leaves time for a wrong close to
    // happen.
    d.Script("sleep 50\nwait IDD_SCHFINISH_P\n");
    EXPECT_EQ(top(), "IDD_SCHFINISH_P");
    // 40003 is IDM_ABOUT, the command of the menu bar.
    post(WM_COMMAND, 40003);
    d.Script("wait IDD_ABOUTBOX_P\ndone\nwait IDD_SCHFINISH_P\ndone\nwait IDD_SCHPATH_P\n");
    EXPECT_EQ(top(), "IDD_SCHPATH_P");
    // The folder page: the same About, and Done goes back too.
    post(WM_COMMAND, 40003);
    d.Script("wait IDD_ABOUTBOX_P\ndone\nwait IDD_SCHPATH_P\ndone\nwait IDD_SCHEDULE_P\n");
    EXPECT_EQ(top(), "IDD_SCHEDULE_P");
    // The schedule page ignores Done; closing it ends the program.
    d.Script("done\nsleep 50\ncheck 1028 Next\n");
    EXPECT_EQ(top(), "IDD_SCHEDULE_P");
    post(WM_CLOSE, 0);
    d.ExpectPagesClosed();
  });
  // Finish was never pressed, so nothing may have been stored on the way.
  EXPECT_EQ(Profile(), std::nullopt);
  EXPECT_EQ(Registration(), std::nullopt);
}

}  // namespace
}  // namespace uvo
