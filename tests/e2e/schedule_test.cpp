// Scheduled backups end to end: the real program on a fresh device, driven by
// UI scripts from the main menu through the schedule pages; the schedule
// profile read from the device image and the launch from the device's state;
// then the device clock moved over days, firing the launches, and the backups
// and resets they left checked with uvo-device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_image.h"
#include "platform/notify/run_app_at_time_host.h"
#include "tests/e2e/wizard_scripts.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";

// From the main menu to the schedule page.
constexpr char kToSchedulePage[] = "wait IDD_MAINMENU_P\nclick 1021\nclick 1028\nwait IDD_SCHEDULE_P\n";

// The box the main menu shows over a schedule profile it cannot read.
constexpr char kBrokenScheduleBox[] =
    "message box \"UVO Backup\": \"The schedule in \\Program Files\\UVO BackUp\\Schedulelog.ini cannot be read. "
    "Please set the schedule again under Scheduled Backup.\" -> 1";

// From the main menu to the schedule page and back: the main menu handles
// what was posted to it before it takes the click.
constexpr char kToScheduleAndBack[] = "click 1021\nclick 1028\nwait IDD_SCHEDULE_P\nclick 1027\nwait IDD_MAINMENU_P\n";

class ScheduledBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-schedule-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    dev = dir / "dev";
    ASSERT_EQ(Tool("create " + Quote(dev) + uvo::test::ProgramOnDevice()).status, 0);
    installed = dev / "fs" / "Program Files" / "UVO BackUp" / "UVOBackup.exe";
    backups = dev / "cards" / "Storage Card" / "UVO_BACKUP";
  }
  void TearDown() override {
    ce::host::DetachDevice();
    if (!HasFailure()) fs::remove_all(dir);
  }
  static CommandResult Tool(const std::string& args) {
    return uvo::test::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(UVO_DEVICE_BIN) + " " + args);
  }
  // Runs the program installed on the device under a UI script.
  CommandResult RunScript(const std::string& script) {
    std::ofstream(dir / "run.script") << script;
    return Tool("run " + Quote(dev) + " --script " + Quote(dir / "run.script"));
  }
  CommandResult Clock(const std::string& move) { return Tool("clock " + Quote(dev) + " " + move); }
  // Saves Monday and Friday at 09:05 into the card's folder on Sunday 14 May
  // 2006, with "Automatically reset after backup" ticked or not.
  void SaveMondayAndFriday(bool reset) {
    ASSERT_EQ(Clock("--set \"2006-05-14 09:05\"").status, 0);
    CommandResult save = RunScript(std::string(kToSchedulePage) +
                                   "click 1057\nclick 1064\nclick 1087\nclick 1088\nclick 1089\nclick 1092\n" +
                                   (reset ? "" : "click 1060\n") +
                                   "click 1028\nwait IDD_SCHPATH_P\nclick 1028\nwait IDD_SCHFINISH_P\nclick 1084\n");
    ASSERT_EQ(save.status, 0) << save.output;
  }
  // The backups in the card's folder, by name.
  std::vector<std::string> Backups() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Profile() const {
    std::ifstream in(installed.parent_path() / "Schedulelog.ini", std::ios::binary);
    if (!in) return "(none)";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The program's registered launch as "YYYY-M-D H:M", or "(none)".
  std::string Registration() {
    std::string error;
    EXPECT_TRUE(ce::host::AttachDevice(dev, &error)) << error;
    std::vector<ce::host::RunAtTimeRegistration> registrations;
    EXPECT_TRUE(ce::host::ListRunAtTimeRegistrations(registrations));
    ce::host::DetachDevice();
    for (const auto& r : registrations) {
      ce::SystemTime t;
      if (r.program != kProgram || !ce::FileTimeToSystemTime(ce::FileTime::FromTicks(r.due), &t)) continue;
      return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
             std::to_string(t.hour) + ":" + std::to_string(t.minute);
    }
    return "(none)";
  }
  fs::path dir, dev, installed, backups;
};

// The launch lines a clock move printed, in order, without the launches'
// seconds: each scheduled run registers the next day's launch at the second
// it started, which may be one or two after the minute's start.
std::vector<std::string> Launches(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("launch ", 0) == 0 && line.size() > 26) lines.push_back(line.erase(23, 3));
  return lines;
}

// The line of a launch on a day of May 2006 at 09:05 and how it ended.
std::string Launch(int day, const std::string& outcome) {
  return "launch 2006-05-" + std::to_string(day) + " 09:05  \\Program Files\\UVO BackUp\\UVOBackup.exe  " + outcome;
}

TEST_F(ScheduledBackups, SavedThroughTheProgramAndSwitchedOffAgain) {
  // Sunday 14 May 2006, 09:05: the picker starts at the current time, which has
  // passed by the time Finish is pressed, so the first launch is Monday's.
  ASSERT_EQ(Clock("--set \"2006-05-14 09:05\"").status, 0);
  CommandResult save = RunScript(std::string(kToSchedulePage) +
                                 "click 1057\nclick 1064\nclick 1087\nclick 1088\nclick 1089\nclick 1092\n"
                                 "click 1028\nwait IDD_SCHPATH_P\ncheck 1065 \"\\\\Storage Card\\\\UVO_BACKUP\"\n"
                                 "click 1028\nwait IDD_SCHFINISH_P\ncheck 1097 \"MON,FRI\"\n"
                                 "check 1075 \"\\\\Storage Card\\\\UVO_BACKUP\"\nscreenshot summary.png\nclick 1084\n");
  ASSERT_EQ(save.status, 0) << save.output;
  EXPECT_NE(save.output.find("program ended with status 0"), std::string::npos) << save.output;
  EXPECT_TRUE(fs::exists(dir / "summary.png"));
  EXPECT_EQ(Profile(), "[Schbackfile]\nReset=1\nFRI=5\nMON=1\nTime=9:5\nFilename=2006_5_14.exe\n"
                       "Path=\\Storage Card\\UVO_BACKUP\n");
  EXPECT_EQ(Registration(), "2006-5-15 9:5");

  // Finish with "Enable scheduled backup" unticked switches the schedule off
  // (later that day: at 09:05 on a Sunday start-up would end without a window).
  ASSERT_EQ(Clock("--set \"2006-05-14 10:00\"").status, 0);
  CommandResult off = RunScript(std::string(kToSchedulePage) + "check 1028 Finish\nclick 1028\n");
  ASSERT_EQ(off.status, 0) << off.output;
  EXPECT_EQ(Profile(), "(none)");
  EXPECT_EQ(Registration(), "(none)");
}

TEST_F(ScheduledBackups, BackupsOnExactlyTheMondaysAndFridaysEachFollowedByAReset) {
  SaveMondayAndFriday(true);
  CommandResult clock = Clock("--advance 14d");
  ASSERT_EQ(clock.status, 0) << clock.output;
  std::vector<std::string> expected;
  for (int day = 15; day <= 28; ++day) {
    const bool scheduled = day == 15 || day == 19 || day == 22 || day == 26;
    expected.push_back(Launch(day, scheduled ? "device reset" : "ended with status 0"));
  }
  EXPECT_EQ(Launches(clock.output), expected) << clock.output;
  ASSERT_EQ(Backups(), (std::vector<std::string>{"2006_5_15.exe", "2006_5_19.exe", "2006_5_22.exe", "2006_5_26.exe"}));
  for (const std::string& name : Backups()) {
    CommandResult verify = Tool("verify " + Quote(backups / name));
    EXPECT_EQ(verify.status, 0) << name << "\n" << verify.output;
  }
  CommandResult status = Tool("status " + Quote(dev));
  EXPECT_NE(status.output.find("resets     4\n"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("run at time 1\n  2006-05-29 09:05:00  \\Program Files\\UVO BackUp\\UVOBackup.exe\n"),
            std::string::npos)
      << status.output;
}

TEST_F(ScheduledBackups, WithoutResetEachRunEndsTheProgramOnly) {
  SaveMondayAndFriday(false);
  EXPECT_EQ(Profile().find("Reset="), std::string::npos) << Profile();
  CommandResult clock = Clock("--advance 6d");
  ASSERT_EQ(clock.status, 0) << clock.output;
  std::vector<std::string> expected;
  for (int day = 15; day <= 20; ++day) expected.push_back(Launch(day, "ended with status 0"));
  EXPECT_EQ(Launches(clock.output), expected) << clock.output;
  EXPECT_EQ(Backups(), (std::vector<std::string>{"2006_5_15.exe", "2006_5_19.exe"}));
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     0\n"), std::string::npos);
}

TEST_F(ScheduledBackups, ASecondRunOnTheSameDayKeepsTheFirstBackupAndSwitchingOffStopsTheLaunches) {
  SaveMondayAndFriday(true);
  ASSERT_EQ(Clock("--advance 1d").status, 0);
  ASSERT_EQ(Backups(), std::vector<std::string>{"2006_5_15.exe"});
  const auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string first = read(backups / "2006_5_15.exe");

  // Started again at Monday's scheduled minute: a scheduled run, whose backup
  // of the same name leaves the first one as it was. Its backup was not
  // written, so the run ends by itself without a reset.
  ASSERT_EQ(Clock("--set \"2006-05-15 09:05\"").status, 0);
  CommandResult again = Tool("run " + Quote(dev) + " --display headless --timeout 60");
  EXPECT_NE(again.output.find("program ended with status"), std::string::npos) << again.output;
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     1\n"), std::string::npos);
  EXPECT_EQ(Backups(), std::vector<std::string>{"2006_5_15.exe"});
  EXPECT_TRUE(read(backups / "2006_5_15.exe") == first) << "the first backup changed";

  // Switched off later that morning: no more launches, no more backups.
  ASSERT_EQ(Clock("--set \"2006-05-15 10:00\"").status, 0);
  CommandResult off = RunScript(std::string(kToSchedulePage) + "click 1028\n");
  ASSERT_EQ(off.status, 0) << off.output;
  CommandResult clock = Clock("--advance 14d");
  EXPECT_EQ(Launches(clock.output), std::vector<std::string>{}) << clock.output;
  EXPECT_EQ(Backups(), std::vector<std::string>{"2006_5_15.exe"});
}

// Schedule profiles damaged in the ways that stop a schedule: the launch at
// the scheduled minute no longer matches, so nobody answers the wizard it
// opens and no next launch is registered; status shows the stopped schedule,
// and the next time someone opens the program the main menu says so, once.
TEST_F(ScheduledBackups, ABrokenProfileStopsTheScheduleVisiblyAndTheMainMenuSaysSoOnce) {
  std::string binary(2048, '\0');
  std::uint32_t seed = 2006;
  for (char& byte : binary) byte = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  struct Row {
    const char* what;
    std::string profile;
  };
  const std::string keys = "Reset=1\nFRI=5\nMON=1\nTime=9:5\nFilename=2006_5_14.exe\nPath=\\Storage Card\\UVO_BACKUP\n";
  const Row rows[] = {
      {"a 200,000-byte line under the header", "[Schbackfile]\n" + std::string(200000, 'x') + "\n" + keys},
      {"2 KB of binary bytes", binary},
      {"no section header", keys},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ce::host::DetachDevice();
    fs::remove_all(dev);
    ASSERT_EQ(Tool("create " + Quote(dev) + uvo::test::ProgramOnDevice()).status, 0);
    SaveMondayAndFriday(true);
    std::ofstream(installed.parent_path() / "Schedulelog.ini", std::ios::binary) << row.profile;

    CommandResult clock = Clock("--advance 1d --timeout 2");
    ASSERT_EQ(clock.status, 0) << clock.output;
    EXPECT_EQ(Launches(clock.output),
              std::vector<std::string>{Launch(15, "waited for input longer than 2 s with nobody to answer it; ended")})
        << clock.output;
    CommandResult status = Tool("status " + Quote(dev));
    EXPECT_NE(status.output.find("run at time 0\nlaunches   1\n  2006-05-15 09:05:"), std::string::npos)
        << status.output;

    // Someone opens the program: one box over the main menu, not again when
    // the user comes back to it from the schedule page.
    CommandResult opened = RunScript(std::string("wait IDD_MAINMENU_P\nwait \"UVO Backup\"\nanswer OK\n") +
                                     kToScheduleAndBack + kToScheduleAndBack + "click 1029\n");
    EXPECT_EQ(opened.status, 0) << opened.output;
    const std::size_t box = opened.output.find(kBrokenScheduleBox);
    EXPECT_NE(box, std::string::npos) << opened.output;
    EXPECT_EQ(opened.output.find("message box", box + 1), std::string::npos) << opened.output;
  }
}

// A schedule the pages saved, and a device without one, open the main menu without a box.
TEST_F(ScheduledBackups, ASoundProfileOrNoneOpensTheMainMenuWithoutABox) {
  for (bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved schedule" : "no schedule");
    if (saved) SaveMondayAndFriday(true);
    ASSERT_EQ(Clock("--set \"2006-05-14 12:00\"").status, 0);
    CommandResult opened = RunScript(std::string("wait IDD_MAINMENU_P\n") + kToScheduleAndBack + "click 1029\n");
    EXPECT_EQ(opened.status, 0) << opened.output;
    EXPECT_EQ(opened.output.find("message box"), std::string::npos) << opened.output;
  }
}

}  // namespace
