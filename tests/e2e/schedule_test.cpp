// Scheduled backups end to end: the real program on a fresh device, driven by
// UI scripts from the main menu through the schedule pages; the schedule
// profile read from the device image and the launch from the device's state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_image.h"
#include "platform/notify/run_app_at_time.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";

// From the main menu to the schedule page.
constexpr char kToSchedulePage[] = "wait IDD_MAINMENU_P\nclick 1021\nclick 1028\nwait IDD_SCHEDULE_P\n";

class ScheduledBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-schedule-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    dev = dir / "dev";
    ASSERT_EQ(Tool("create " + Quote(dev)).status, 0);
    installed = dev / "fs" / "Program Files" / "UVO BackUp" / "UVOBackup.exe";
    fs::create_directories(installed.parent_path());
    fs::copy_file(UVOBACKUP_BIN, installed, fs::copy_options::overwrite_existing);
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
    return Tool("run " + Quote(dev) + " " + Quote(installed) + " --script " + Quote(dir / "run.script"));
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
  fs::path dir, dev, installed;
};

TEST_F(ScheduledBackups, SavedThroughTheProgramAndSwitchedOffAgain) {
  // Sunday 14 May 2006, 09:05: the picker starts at the current time, which has
  // passed by the time Finish is pressed, so the first launch is Monday's.
  ASSERT_EQ(Tool("clock " + Quote(dev) + " --set \"2006-05-14 09:05\"").status, 0);
  CommandResult save = RunScript(std::string(kToSchedulePage) +
                                 "click 1057\nclick 1064\nclick 1087\nclick 1088\nclick 1089\nclick 1092\n"
                                 "click 1028\nwait IDD_SCHPATH_P\ncheck 1065 \"\\\\Storage Card\\\\UVO_BACKUP\"\n"
                                 "click 1028\nwait IDD_SCHFINISH_P\ncheck 1097 \"MON,FRI\"\n"
                                 "check 1075 \"\\\\Storage Card\\\\UVO_BACKUP\"\nscreenshot summary.png\nclick 1084\n");
  ASSERT_EQ(save.status, 0) << save.output;
  EXPECT_NE(save.output.find("program ended with status 0"), std::string::npos) << save.output;
  EXPECT_TRUE(fs::exists(dir / "summary.png"));
  EXPECT_EQ(Profile(),
            "[Schbackfile]\nReset=1\nFRI=5\nMON=1\nTime=9:5\nFilename=2006_5_14.exe\nPath=\\Storage Card\\UVO_BACKUP\n");
  EXPECT_EQ(Registration(), "2006-5-15 9:5");

  // Finish with "Enable scheduled backup" unticked switches the schedule off
  // (later that day: at 09:05 on a Sunday start-up would end without a window).
  ASSERT_EQ(Tool("clock " + Quote(dev) + " --set \"2006-05-14 10:00\"").status, 0);
  CommandResult off = RunScript(std::string(kToSchedulePage) + "check 1028 Finish\nclick 1028\n");
  ASSERT_EQ(off.status, 0) << off.output;
  EXPECT_EQ(Profile(), "(none)");
  EXPECT_EQ(Registration(), "(none)");
}

}  // namespace
