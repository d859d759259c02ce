// The wizard's pages in the real program: uvo-device runs the UVOBackup
// installed on a fresh device headless under UI scripts, and the device's files are checked
// afterwards. The device clock is set to 3 January 2007, so the default file
// name is BackUp2007_1_3.exe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/wizard_scripts.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::BackupScript;
using uvo::test::CommandResult;
using uvo::test::Quote;
using uvo::test::RunShell;
using Names = std::vector<std::string>;

constexpr char kRestartQuestionBox[] =
    "message box \"UVO Backup\": \"Backup has finished, would you like to restart? If you do not, some programs may "
    "not function properly.\" -> 7";

// The entry names uvo-device inspect lists, in its order.
Names InspectedEntries(const std::string& listing) {
  static const std::regex row(R"(^ *[0-9]+ +[0-9]+ +[0-9-]+ [0-9:]+ +\S+  (.+)$)");
  Names names;
  std::istringstream lines(listing);
  std::smatch match;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, match, row)) names.push_back(match[1]);
  return names;
}

class WizardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("uvo_wizard_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(RunShell(Tool("create " + Quote(dir / "device") + uvo::test::ProgramOnDevice())).status, 0);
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

  // The backup passes uvo-device verify and Info-ZIP's test; its entry names are returned.
  Names SoundBackupEntries(const fs::path& backup) {
    CommandResult verified = RunShell(Tool("verify " + Quote(backup)));
    EXPECT_EQ(verified.status, 0) << verified.output;
    CommandResult tested = RunShell("unzip -t " + Quote(backup));
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    return InspectedEntries(RunShell(Tool("inspect " + Quote(backup))).output);
  }

  // Nothing of the run's staging is left on the device: the staging folder,
  // the pieces gathered into the root, the temporary archive.
  void ExpectNoStagingLeft(const std::string& archiveName) {
    for (const std::string gone : {"UVO_backup_temp", "EmailBackup.vol", "notifyBackup.vol", "systemBackup.vol",
                                   "langBackup.vol", "RegBackUp.reg", "My Documents/RegBackUp.reg"}) {
      EXPECT_FALSE(fs::exists(DeviceFile(gone))) << gone;
    }
    EXPECT_FALSE(fs::exists(DeviceFile("My Documents/" + archiveName))) << archiveName;
  }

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
wait IDD_PROCESS_P
screenshot progress.png
wait "UVO Backup" 120000
screenshot finished.png
answer No
)");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"Backup has finished, would you like to restart? If you do "
                            "not, some programs may not function properly.\" -> 7"),
            std::string::npos)
      << run.output;
  const fs::path backup = DeviceFile("My Documents/BackUp2007_1_3.exe");
  ASSERT_TRUE(fs::exists(backup)) << run.output;
  EXPECT_FALSE(SoundBackupEntries(backup).empty());
  for (const char* shot : {"progress.png", "finished.png"}) EXPECT_TRUE(fs::exists(dir / shot)) << shot;
}

// A piece that cannot be saved (the language volume is gone, so its clone
// cannot mount it) is left out, the backup goes on, and the finishing box
// names it before it asks about the restart; inspect and verify say so too.
TEST_F(WizardRun, APieceThatCannotBeSavedIsNamedBeforeTheRestartQuestion) {
  ASSERT_TRUE(fs::remove(DeviceFile("mxip_lang.vol")));
  CommandResult run = Run(BackupScript({}) + "wait error 60000\nanswer OK\nwait \"UVO Backup\" 120000\nanswer No\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"error\": \"Mount is failed\" -> 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"Backup has finished without these pieces, which could not "
                            "be saved: langBackup.vol. Would you like to restart? If you do not, some programs may "
                            "not function properly.\" -> 7"),
            std::string::npos)
      << run.output;
  const fs::path backup = DeviceFile("My Documents/BackUp2007_1_3.exe");
  const Names entries = SoundBackupEntries(backup);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "systemBackup.vol"), entries.end());
  EXPECT_EQ(std::find(entries.begin(), entries.end(), "langBackup.vol"), entries.end());
  for (const char* command : {"inspect", "verify"}) {
    EXPECT_NE(RunShell(Tool(std::string(command) + " " + Quote(backup))).output.find(
                  "full backup, pieces absent: langBackup.vol\n"),
              std::string::npos)
        << command;
  }
  ExpectNoStagingLeft("BackUp2007_1_3.zip");
}

// Each custom selection through the wizard: the archive holds exactly the
// chosen pieces of the sample device, and the staging is gone.
TEST_F(WizardRun, CustomBackupsHoldExactlyTheChosenPieces) {
  const Names myDocuments = {"My Documents/",
                             "My Documents/Budget 2006.xls",
                             "My Documents/Business/",
                             "My Documents/Meeting notes.txt",
                             "My Documents/My Music/",
                             "My Documents/My Pictures/",
                             "My Documents/My Pictures/Flower.jpg",
                             "My Documents/My Pictures/Garden party 2005.jpg",
                             "My Documents/My Pictures/Map sketch.bmp",
                             "My Documents/My Pictures/Waterfall.jpg",
                             "My Documents/Personal/",
                             "My Documents/Personal/Birthdays.txt",
                             "My Documents/Personal/Household budget.xls",
                             "My Documents/Personal/Passport scan.jpg",
                             "My Documents/Personal/Private.txt",
                             "My Documents/Quarterly report Q1.doc",
                             "My Documents/R\u00e9sum\u00e9 2006.doc",
                             "My Documents/Templates/",
                             "My Documents/Templates/Memo.psw"};
  Names myDocumentsWithPim = myDocuments;
  myDocumentsWithPim.insert(myDocumentsWithPim.begin() + 15, "My Documents/pim.vol");
  struct Row {
    const char* name;
    std::vector<int> ticks;
    Names entries;
  };
  const std::vector<Row> rows = {
      {"registry alone", {2}, {"UVO_backup_temp/", "UVO_backup_temp/RegBackUp.reg"}},
      {"PIM and e-mail",
       {0, 1},
       {"UVO_backup_temp/", "UVO_backup_temp/Emailbackup.vol", "UVO_backup_temp/MessageBackup.zip",
        "UVO_backup_temp/pim.vol"}},
      {"My Documents with PIM", {0, 3}, myDocumentsWithPim},
      {"My Documents alone", {3}, myDocuments},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CommandResult run = Run(BackupScript(row.ticks) + "wait \"UVO Backup\" 60000\nanswer No\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(kRestartQuestionBox), std::string::npos) << run.output;
    EXPECT_EQ(SoundBackupEntries(DeviceFile("My Documents/BackUp2007_1_3.exe")), row.entries);
    ExpectNoStagingLeft("BackUp2007_1_3.zip");
  }
}

// A typed name ending in ".zip" is the backup file's own name: the archive is
// written beside it under another name, and the backup is whole.
TEST_F(WizardRun, AZipNameGivesAWholeBackupOfThatName) {
  CommandResult run = Run(BackupScript({2}, "Backup.zip") + "wait \"UVO Backup\" 60000\nanswer No\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(kRestartQuestionBox), std::string::npos) << run.output;
  EXPECT_EQ(SoundBackupEntries(DeviceFile("My Documents/Backup.zip")),
            (Names{"UVO_backup_temp/", "UVO_backup_temp/RegBackUp.reg"}));
  ExpectNoStagingLeft("Backup.zip.zip");
}

// Cancel tapped as soon as the progress dialog is up reaches the dialog once
// the pieces are gathered, while the worker zips a large My Documents: the
// run ends quietly and leaves neither the backup nor its staging.
TEST_F(WizardRun, CancelWhileZippingLeavesNothingBehind) {
  const fs::path many = DeviceFile("My Documents/Many");
  fs::create_directories(many);
  for (int i = 0; i < 3000; ++i) std::ofstream(many / ("note" + std::to_string(i) + ".txt")) << "note " << i;
  CommandResult run = Run(BackupScript({}) + "wait IDD_PROCESS_P\nclick 1018\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("message box"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("program ended with status 0"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(DeviceFile("My Documents/BackUp2007_1_3.exe")));
  ExpectNoStagingLeft("BackUp2007_1_3.zip");
}

// My Documents deleted: the file page still offers it, the archive cannot be
// written there, and the run says so instead of "Backup has finished".
TEST_F(WizardRun, AMissingTargetFolderIsReportedAndLeavesNothing) {
  fs::remove_all(DeviceFile("My Documents"));
  CommandResult run = Run(BackupScript({2}) + "wait \"UVO Backup\" 60000\nanswer OK\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"The backup was not saved: its archive could not be "
                            "written. Check that the folder of \\My Documents\\BackUp2007_1_3.exe exists and has "
                            "free space.\" -> 1"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Backup has finished"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(DeviceFile("My Documents")));
  ExpectNoStagingLeft("BackUp2007_1_3.zip");
}

// A device whose content leaves a few megabytes of storage, too little room
// for its full backup in My Documents: the run ends in the program's box saying
// what went wrong, leaves no partial backup, and the device is otherwise as before.
TEST_F(WizardRun, ABackupThatDoesNotFitIsReportedAndChangesNothing) {
  const fs::path device = dir / "device";
  fs::remove_all(device);
  const std::string storage = std::to_string(24 + uvo::test::ProgramMegabytes()) + "MB";
  ASSERT_EQ(RunShell(Tool("create " + Quote(device) + " --storage " + storage + " --fill 20MB --program " +
                          Quote(UVOBACKUP_BIN)))
                .status,
            0);
  ASSERT_EQ(RunShell(Tool("clock " + Quote(device) + " --set \"2007-01-03 10:00\"")).status, 0);
  ASSERT_EQ(RunShell(Tool("copy " + Quote(device) + " " + Quote(dir / "before"))).status, 0);
  CommandResult run = Run(BackupScript({}) + "wait \"UVO Backup\" 120000\nanswer OK\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"The backup was not saved: its archive could not be "
                            "written. Check that the folder of \\My Documents\\BackUp2007_1_3.exe exists and has "
                            "free space.\" -> 1"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Backup has finished"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(DeviceFile("My Documents/BackUp2007_1_3.exe")));
  ExpectNoStagingLeft("BackUp2007_1_3.zip");
  const CommandResult diff = RunShell(Tool("diff " + Quote(dir / "before") + " " + Quote(device)));
  EXPECT_EQ(diff.status, 0) << diff.output;
}

}  // namespace
