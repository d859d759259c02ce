// Scheduled backups through the real program on fresh sample devices, each its
// own process started by uvo-device: the backup written and sound, the next
// day's launch armed, the device reset when the schedule asks for it, and a
// backup that could not be written ending the launch with a failure status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/device_storage.h"
#include "tests/e2e/wizard_scripts.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

class ScheduledBackupRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-scheduled-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    dev = dir / "dev";
    ASSERT_EQ(Tool("create " + Quote(dev) + uvo::test::ProgramOnDevice()).status, 0);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  static CommandResult Tool(const std::string& args) {
    return uvo::test::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(UVO_DEVICE_BIN) + " " + args);
  }
  // A schedule for Sundays at 22:30 into the folder; the clock stands just at that minute.
  void ScheduleForNow(const std::string& extraKeys, const std::string& folder = "\\My Documents") {
    std::ofstream(dev / "fs/Program Files/UVO BackUp/Schedulelog.ini")
        << "[Schbackfile]\nSUN=7\nTime=22:30\nPath=" << folder << "\n" << extraKeys;
    ASSERT_EQ(Tool("clock " + Quote(dev) + " --set '2006-12-31 22:30'").status, 0);
  }
  CommandResult RunUnattended() { return Tool("run " + Quote(dev) + " --display headless --timeout 60"); }
  // Leaves the device's main storage room for the copies of the two volumes
  // the system does not hold open, and a little more: the mail store and the
  // volumes cloned after them do not fit.
  void FillMainStorage() {
    uvo::test::SetFreeStorage(
        dev, fs::file_size(dev / "fs/mxip_initdb.vol") + fs::file_size(dev / "fs/pim.vol") + 8192);
  }
  fs::path Backup() const { return dev / "fs/My Documents/2006_12_31.exe"; }

  void ExpectSoundBackup() {
    ASSERT_TRUE(fs::exists(Backup()));
    CommandResult verified = Tool("verify " + Quote(Backup()));
    EXPECT_EQ(verified.status, 0) << verified.output;
    CommandResult tested = uvo::test::RunShell("unzip -t " + Quote(Backup()));
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    for (const char* gone : {"UVO_backup_temp", "EmailBackup.vol", "notifyBackup.vol", "systemBackup.vol",
                             "langBackup.vol", "RegBackUp.reg", "My Documents/2006_12_31.zip"}) {
      EXPECT_FALSE(fs::exists(dev / "fs" / gone)) << gone;
    }
  }
  void ExpectNextLaunchOnNewYearsDay() {
    CommandResult status = Tool("status " + Quote(dev));
    EXPECT_NE(status.output.find("run at time 1\n  2007-01-01 22:30:00  \\Program Files\\UVO BackUp\\UVOBackup.exe"),
              std::string::npos)
        << status.output;
  }
  fs::path dir, dev;
};

TEST_F(ScheduledBackupRuns, WithoutResetTheRunBacksUpArmsNewYearsDayAndEnds) {
  ScheduleForNow("Reset=0\n");
  CommandResult run = RunUnattended();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("program ended with status 0"), std::string::npos) << run.output;
  ExpectSoundBackup();
  ExpectNextLaunchOnNewYearsDay();
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     0\n"), std::string::npos);
}

TEST_F(ScheduledBackupRuns, WithResetTheDeviceResetsAfterTheBackup) {
  ScheduleForNow("Reset=1\n");
  CommandResult run = RunUnattended();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
  ExpectSoundBackup();
  ExpectNextLaunchOnNewYearsDay();
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     1\n"), std::string::npos);
}

// The next launch finds a file of its backup's name: the file stays as it was,
// the device is not reset, and the launch record keeps a failure status
// instead of a success.
TEST_F(ScheduledBackupRuns, ABackupThatCannotBeWrittenEndsTheLaunchWithAFailureStatus) {
  ScheduleForNow("MON=1\nReset=1\n");
  const fs::path taken = dev / "fs/My Documents/2007_1_1.exe";
  std::ofstream(taken, std::ios::binary) << "an earlier file of the same name";
  ASSERT_NE(RunUnattended().output.find("device reset"), std::string::npos);

  CommandResult clock = Tool("clock " + Quote(dev) + " --advance 1d --timeout 60");
  ASSERT_EQ(clock.status, 0) << clock.output;
  EXPECT_NE(clock.output.find("launch 2007-01-01 22:30:00  \\Program Files\\UVO BackUp\\UVOBackup.exe  ended with status 1"),
            std::string::npos)
      << clock.output;
  std::ifstream in(taken, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier file of the same name");
  EXPECT_FALSE(fs::exists(dev / "fs/My Documents/2007_1_1.exe.tmp"));
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     1\n"), std::string::npos);
}

// A schedule whose folder lies deeper than the one folder a run creates: the
// archive cannot be written, the run ends with a failure status and no reset,
// and neither a backup nor the staging is left.
TEST_F(ScheduledBackupRuns, AMissingTargetFolderEndsTheRunWithAFailureStatus) {
  ScheduleForNow("Reset=1\n", "\\Missing\\Deeper");
  CommandResult run = RunUnattended();
  EXPECT_NE(run.output.find("program ended with status 1"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("device reset"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dev / "fs/Missing/Deeper"));
  for (const char* gone : {"UVO_backup_temp", "EmailBackup.vol", "notifyBackup.vol", "systemBackup.vol",
                           "langBackup.vol", "RegBackUp.reg"}) {
    EXPECT_FALSE(fs::exists(dev / "fs" / gone)) << gone;
  }
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     0\n"), std::string::npos);
}

// On a nearly full device the volumes that do not fit are left out, the rest
// is backed up to the card, and the run ends with the partial status: kept by
// the launch record when the schedule resets the device, and shown by status.
// inspect and verify name the pieces the backup lacks.
TEST_F(ScheduledBackupRuns, OnANearlyFullDeviceTheBackupIsPartialAndEveryRecordSaysSo) {
  ScheduleForNow("MON=1\nReset=1\n", "\\Storage Card");
  FillMainStorage();
  CommandResult run = RunUnattended();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("device reset, status 5: partial backup"), std::string::npos) << run.output;
  const fs::path backup = dev / "cards/Storage Card/2006_12_31.exe";
  ASSERT_TRUE(fs::exists(backup));
  for (const char* command : {"inspect", "verify"}) {
    CommandResult told = Tool(std::string(command) + " " + Quote(backup));
    EXPECT_EQ(told.status, 0) << told.output;
    const std::size_t absent = told.output.find("full backup, pieces absent: ");
    ASSERT_NE(absent, std::string::npos) << told.output;
    const std::string pieces = told.output.substr(absent, told.output.find('\n', absent) - absent);
    EXPECT_NE(pieces.find("notifyBackup.vol"), std::string::npos) << pieces;
    EXPECT_EQ(pieces.find("UVO_backup_temp/pim.vol"), std::string::npos) << pieces;
  }
  EXPECT_NE(Tool("verify " + Quote(backup)).output.find(" entries, ok\n"), std::string::npos);

  // The next day's launch, made by the clock: its record keeps the status.
  CommandResult clock = Tool("clock " + Quote(dev) + " --advance 1d --timeout 60");
  ASSERT_EQ(clock.status, 0) << clock.output;
  const std::string launch = "2007-01-01 22:30:00  \\Program Files\\UVO BackUp\\UVOBackup.exe  device reset, status 5: "
                             "partial backup\n";
  EXPECT_NE(clock.output.find("launch " + launch), std::string::npos) << clock.output;
  CommandResult status = Tool("status " + Quote(dev));
  EXPECT_NE(status.output.find("launches   1\n  " + launch), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("resets     2\n"), std::string::npos) << status.output;
  EXPECT_TRUE(fs::exists(dev / "cards/Storage Card/2007_1_1.exe"));
}

// Without a reset the partial run ends with its own status, neither success nor failure.
TEST_F(ScheduledBackupRuns, OnANearlyFullDeviceARunWithoutResetEndsWithThePartialStatus) {
  ScheduleForNow("Reset=0\n", "\\Storage Card");
  FillMainStorage();
  CommandResult run = RunUnattended();
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_NE(run.output.find("program ended with status 5"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(dev / "cards/Storage Card/2006_12_31.exe"));
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("resets     0\n"), std::string::npos);
}

}  // namespace
