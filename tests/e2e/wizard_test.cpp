// The wizard's pages in the real program: uvo-device runs the UVOBackup
// installed on a fresh device headless under UI scripts, and the device's files are checked
// afterwards. The device clock is set to 3 January 2007, so the default file
// name is BackUp2007_1_3.exe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;
using uvo::test::RunShell;

class WizardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("uvo_wizard_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(RunShell(Tool("create " + Quote(dir / "device") + " --program " + Quote(UVOBACKUP_BIN))).status, 0);
    ASSERT_EQ(RunShell(Tool("clock " + Quote(dir / "device") + " --set \"2007-01-03 10:00\"")).status, 0);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  static std::string Tool(const std::string& arguments) { return std::string(UVO_DEVICE_BIN) + " " + arguments; }

  // Runs the installed program under the script; its output (message boxes included) is returned.
  CommandResult Run(const std::string& script) {
    std::ofstream(dir / "wizard.script") << script;
    return RunShell(Tool("run " + Quote(dir / "device") + " --display headless --script " +
                         Quote(dir / "wizard.script")));
  }

  fs::path DeviceFile(const std::string& path) const { return dir / "device" / "fs" / path; }

  fs::path dir;
};

TEST_F(WizardRun, AFullBackupsPagesWithTheOverwriteQuestion) {
  // An older backup whose name differs only in letter case.
  std::ofstream(DeviceFile("My Documents/backup2007_1_3.exe")) << "an older backup";
  CommandResult run = Run(R"(wait IDD_MAINMENU_P
check 1001 checked
screenshot main.png
click 1028
wait IDD_PATHMENU_P
check 1009 "BackUp2007_1_3.exe"
screenshot path.png
choose 1014 "My Documents"
click 1028
answer No
wait IDD_PATHMENU_P
click 1028
answer Yes
wait IDD_NOTICE_P
check 1075 "\\My Documents\\BackUp2007_1_3.exe"
screenshot notice.png
done
rotate
screenshot notice_landscape.png
rotate
click 1028
wait IDD_WARN_P
screenshot warn.png
click 1029
)");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"File already exists.Do you want to overwrite it\" -> 7"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"File already exists.Do you want to overwrite it\" -> 6"),
            std::string::npos)
      << run.output;
  // Yes deleted the older file at once; Cancel on the warning page wrote nothing.
  EXPECT_FALSE(fs::exists(DeviceFile("My Documents/backup2007_1_3.exe")));
  EXPECT_FALSE(fs::exists(DeviceFile("My Documents/BackUp2007_1_3.exe")));
  for (const char* shot : {"main.png", "path.png", "notice.png", "notice_landscape.png", "warn.png"})
    EXPECT_TRUE(fs::exists(dir / shot)) << shot;
}

TEST_F(WizardRun, ACustomBackupsPages) {
  CommandResult run = Run(R"(wait IDD_MAINMENU_P
click 1020
click 1028
wait IDD_OPTION_P
click 1028
answer OK
wait IDD_OPTION_P
tick 1043 2
screenshot option.png
click 1028
wait IDD_PATHMENU_P
click 1028
wait IDD_NOTICE_P
check 1024 "403.2K"
screenshot notice_custom.png
click 1027
wait IDD_PATHMENU_P
click 1027
wait IDD_OPTION_P
click 1027
wait IDD_MAINMENU_P
check 1020 checked
click 1029
)");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"Notification\": \"Please select items you want to save!\" -> 1"),
            std::string::npos)
      << run.output;
  for (const char* shot : {"option.png", "notice_custom.png"}) EXPECT_TRUE(fs::exists(dir / shot)) << shot;
}

TEST_F(WizardRun, AFullBackupThroughTheWizardIsWrittenAndVerified) {
  CommandResult run = Run(R"(wait IDD_MAINMENU_P
click 1028
wait IDD_PATHMENU_P
choose 1014 "My Documents"
click 1028
wait IDD_NOTICE_P
click 1028
wait IDD_WARN_P
click 1028
wait "UVO Backup" 120000
answer No
)");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"Backup has finished, would you like to restart? If you do "
                            "not, some programs may not function properly.\" -> 7"),
            std::string::npos)
      << run.output;
  const fs::path backup = DeviceFile("My Documents/BackUp2007_1_3.exe");
  ASSERT_TRUE(fs::exists(backup)) << run.output;
  CommandResult verified = RunShell(Tool("verify " + Quote(backup)));
  EXPECT_EQ(verified.status, 0) << verified.output;
  CommandResult tested = RunShell("unzip -t " + Quote(backup));
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
}

}  // namespace
