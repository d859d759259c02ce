// The start-up sequence run in the test process with recording pages: which
// page each run opens, with which program-wide state, and which pages only
// open to close at once because the quit request is pending.
#include "app/startup.h"

#include <gtest/gtest.h>

#include "platform/kernel/clock_host.h"
#include "platform/kernel/files_host.h"
#include "platform/notify/run_app_at_time_host.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/window.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
constexpr char16_t kProfile[] = u"\\Program Files\\UVO BackUp\\Schedulelog.ini";
// The weekday comes before the day of the month: 1 is Monday, 15 the date.
constexpr ce::SystemTime kMonday0905{2006, 5, 1, 15, 9, 5, 0, 0};
constexpr ce::SystemTime kTuesday0905{2006, 5, 2, 16, 9, 5, 0, 0};

// What a page could see of the program-wide state when it was opened. It is copied at that moment,
// because start-up may change the state before the next page.
struct Opened {
  std::u16string page;
  bool quitPending = false;  // the page closes at once, unseen
  std::int32_t mode = 0;
  std::u16string target;
  friend bool operator==(const Opened&, const Opened&) = default;
};
// GoogleTest finds this by its name and argument type and uses it to print the records when a
// comparison fails.
void PrintTo(const Opened& o, std::ostream* os) {
  *os << std::string(o.page.begin(), o.page.end()) << (o.quitPending ? " (closes at once)" : "") << " mode "
      << o.mode << " " << std::string(o.target.begin(), o.target.end());
}

// The recording pages are free functions without access to the fixture, so they write here. The
// list outlives a test, which is why SetUp empties it.
std::vector<Opened> gOpened;

// Every recording page ends the run the way the system's pages do.
template <const char16_t* Name>
std::intptr_t RecordingPage(ce::WindowHandle, std::uint32_t message, ce::WPARAM, ce::LPARAM) {
  if (message != ce::WM_INITDIALOG) return 0;
  // The pending state must be read before the quit request below is posted, or each page would
  // seem to close at once.
  gOpened.push_back({Name, ce::IsQuitPending(), BackupMode, TargetFolder + u"|" + BackupFileName});
  ce::PostQuitMessage(0);
  return 1;
}
// A string literal can't be a template argument, so the page names are arrays with static storage
// whose addresses can.
constexpr char16_t kSfx[] = u"IDD_SFX";
constexpr char16_t kProcess[] = u"IDD_PROCESS";
constexpr char16_t kMainMenu[] = u"IDD_MAINMENU";
constexpr StartupPages kPages{RecordingPage<kSfx>, RecordingPage<kProcess>, RecordingPage<kMainMenu>};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // A quit request left by an earlier test would make the first page here look as if it closed
    // at once.
    ce::host::ResetThreadQueue();
    gOpened.clear();
    BackupMode = 0;
    TargetFolder.clear();
    BackupFileName.clear();
    ce::host::SetModuleFileName(kProgram);
    // The literal is split after the hex escape because E is itself a hex digit and would be read
    // as part of it.
    device.Build({{u"\\Program Files\\UVO BackUp\\UVOBackup.exe", "\x7f" "ELF program"}});
  }
  void TearDown() override {
    ce::host::SetModuleFileName(u"");
    ce::host::ResetThreadQueue();
  }
  std::vector<Opened> Run() {
    // Fits only runs that end with code 0. Records are appended, so a second call in the same test
    // would return the first run's pages too, with its quit request still pending.
    EXPECT_EQ(RunStartup(ce::GetProgramModule(), kPages), 0);
    return gOpened;
  }
  std::vector<ce::host::RunAtTimeRegistration> Registrations() {
    std::vector<ce::host::RunAtTimeRegistration> out;
    // A failed listing must fail the test, since the empty list it may leave would pass for
    // "nothing registered".
    EXPECT_TRUE(ce::host::ListRunAtTimeRegistrations(out));
    return out;
  }
  // The one registration is the program's, at next on the minute.
  void ExpectNextDayRegistered(const ce::SystemTime& next) {
    auto registrations = Registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].program, kProgram);
    ce::SystemTime due;
    ASSERT_TRUE(ce::FileTimeToSystemTime(ce::FileTime::FromTicks(registrations[0].due), &due));
    // Seconds are expected to be 0 whatever next holds, as the launch is due on the full minute;
    // milliseconds are not compared.
    EXPECT_EQ(std::make_tuple(due.year, due.month, due.day, due.dayOfWeek, due.hour, due.minute, due.second),
              std::make_tuple(next.year, next.month, next.day, next.dayOfWeek, next.hour, next.minute, 0));
  }
  // Each test gets its own, built before SetUp writes the program into it and destroyed after
  // TearDown.
  test::TempDevice device;
};

TEST_F(Startup, InteractiveRunOpensTheMainMenuAndRemovesTheLeftovers) {
  device.Build({{u"\\mxip_initdb.volc", "set aside"}, {u"\\pim.volc", "set aside"}, {u"\\Windows\\UVOTemp.vol", "ids"},
                {u"\\Windows\\UVOTemp.vol-journal", "journal"}});
  // The lone bar is an empty target folder joined to an empty file name: without a schedule,
  // start-up sets neither.
  EXPECT_EQ(Run(), (std::vector<Opened>{{u"IDD_MAINMENU", false, 0, u"|"}}));
  for (std::u16string_view leftover : kLeftoverFiles) EXPECT_FALSE(test::Exists(leftover));
  EXPECT_EQ(ProgramPath, kProgram);
  EXPECT_EQ(ScheduleProfilePath, kProfile);
  EXPECT_TRUE(Registrations().empty());
}

TEST_F(Startup, ScheduledMinuteOnAScheduledDayRunsTheBackupUnattended) {
  // At 9:05 on Monday the clock text is "9:5" and the weekday number 1, so both the Time and the
  // MON value match.
  device.Build({{kProfile, "[Schbackfile]\nMON=1\nTime=9:5\nPath=\\Storage Card\\Backups\n"}});
  ASSERT_TRUE(ce::host::SetDeviceClock(kMonday0905));
  // The backup's page ends the run; the main menu only opens to close at once.
  EXPECT_EQ(Run(), (std::vector<Opened>{{u"IDD_PROCESS", false, 3, u"\\Storage Card\\Backups|2006_5_15.exe"},
                                        {u"IDD_MAINMENU", true, 3, u"\\Storage Card\\Backups|2006_5_15.exe"}}));
  // The backup engine re-arms a scheduled run, not start-up.
  EXPECT_TRUE(Registrations().empty());
}

TEST_F(Startup, ScheduledMinuteOnAnotherDayShowsNothingAndRegistersTheNextDay) {
  device.Build({{kProfile, "[Schbackfile]\nMON=1\nFRI=5\nTime=9:5\nPath=\\Storage Card\\Backups\n"}});
  ASSERT_TRUE(ce::host::SetDeviceClock(kTuesday0905));
  // Tuesday is 2, which neither 1 nor 5 equals. Start-up posts the quit request itself, so the
  // menu finds it pending while mode and target keep their empty values.
  EXPECT_EQ(Run(), (std::vector<Opened>{{u"IDD_MAINMENU", true, 0, u"|"}}));
  ExpectNextDayRegistered({2006, 5, 3, 17, 9, 5, 0, 0});
}

TEST_F(Startup, TheScheduleOfAProgramInTheRootFolderIsInTheRootFolder) {
  ce::host::SetModuleFileName(u"\\UVOBackup.exe");
  device.Build({{u"\\Schedulelog.ini", "[Schbackfile]\nSUN=7\nTime=23:59\nPath=\\My Documents\n"}});
  // Weekday 0 becomes 7 before the comparison, so SUN=7 matches on this Sunday.
  ASSERT_TRUE(ce::host::SetDeviceClock({2006, 12, 0, 31, 23, 59, 0, 0}));
  EXPECT_EQ(Run(), (std::vector<Opened>{{u"IDD_PROCESS", false, 3, u"\\My Documents|2006_12_31.exe"},
                                        {u"IDD_MAINMENU", true, 3, u"\\My Documents|2006_12_31.exe"}}));
  EXPECT_EQ(ScheduleProfilePath, u"\\Schedulelog.ini");
}

TEST_F(Startup, ADeclinedRestoreEndsWithoutTheMainMenu) {
  // The signature at the end of the file is what makes start-up open the restore page. That page
  // posts the quit request, as a declined restore does, so the main menu opens only to close.
  device.Build({{kProgram, std::string("\x7f" "ELF program") + "payload" + "\x0b\0\0\0" + "!faSig!"}});
  EXPECT_EQ(Run(), (std::vector<Opened>{{u"IDD_SFX", false, 0, u"|"}, {u"IDD_MAINMENU", true, 0, u"|"}}));
}

TEST_F(Startup, ASecondInstanceBringsTheFirstForwardAndEnds) {
  ce::InitCommonControls();
  ce::WindowHandle first = ce::CreateWindowEx(0, ce::kStaticClassName, kMainMenuCaption, 0, 0, 0, 10, 10, {}, 0);
  ASSERT_TRUE(first);
  // One space is another page's caption: no second instance.
  ce::WindowHandle other = ce::CreateWindowEx(0, ce::kStaticClassName, u"UVO BackUp", 0, 0, 0, 10, 10, {}, 0);
  device.Build({{u"\\pim.volc", "set aside"}, {kProfile, "[Schbackfile]\nMON=1\nTime=9:5\n"}});
  ASSERT_TRUE(ce::host::SetDeviceClock(kMonday0905));
  // Start-up returns before it opens a page, and even before it deletes the leftovers.
  EXPECT_TRUE(Run().empty());
  EXPECT_EQ(ce::GetForegroundWindow(), first);
  EXPECT_TRUE(test::Exists(u"\\pim.volc"));  // nothing else happens in this launch
  // At the scheduled minute the open wizard does not end the schedule.
  ExpectNextDayRegistered({2006, 5, 2, 16, 9, 5, 0, 0});
  // Both windows must go, or the next test's start-up would find the main menu's caption and end
  // as a second instance.
  ce::DestroyWindow(other);
  ce::DestroyWindow(first);
}

TEST_F(Startup, ASecondInstanceOutsideTheScheduledMinuteRegistersNothing) {
  ce::InitCommonControls();
  ce::WindowHandle first = ce::CreateWindowEx(0, ce::kStaticClassName, kMainMenuCaption, 0, 0, 0, 10, 10, {}, 0);
  device.Build({{kProfile, "[Schbackfile]\nMON=1\nTime=9:5\n"}});
  // One minute late: the clock text is "9:6" and no longer equals "9:5", although the day still
  // matches.
  ASSERT_TRUE(ce::host::SetDeviceClock({2006, 5, 1, 15, 9, 6, 0, 0}));
  EXPECT_TRUE(Run().empty());
  EXPECT_TRUE(Registrations().empty());
  ce::DestroyWindow(first);
}

}  // namespace
}  // namespace uvo
