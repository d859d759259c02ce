// The program on fresh devices, run as its own processes through uvo-device:
// the runs start-up tells apart (interactive, second instance, restore,
// scheduled minute on a scheduled day and on another day), and the device
// clock firing registered launches.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "archive/backup_file.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/notify/run_app_at_time.h"
#include "tests/e2e/wizard_scripts.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";

// Each test gets its own new device in a temporary folder. The tool works on it from separate
// processes, while Attach lets the test itself change files there; the tests detach again before
// they next run the tool.
class ProgramRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-program-runs-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so pattern holds the real path
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    dev = dir / "dev";
    ASSERT_EQ(Tool("create " + Quote(dev) + uvo::test::ProgramOnDevice()).status, 0);
  }
  // Detaching here also covers a test that stopped between Attach and its own detach. After a
  // failure the folder stays, with its scripts, screenshots and device.
  void TearDown() override {
    ce::host::DetachDevice();
    if (!HasFailure()) fs::remove_all(dir);
  }
  // Both display variables are removed, so the runs do not depend on the desktop session that
  // starts the tests.
  static CommandResult Tool(const std::string& args) {
    return uvo::test::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(UVO_DEVICE_BIN) + " " + args);
  }
  // Runs the program (the installed one unless named) under a UI script.
  CommandResult RunScript(const std::string& script, const std::string& program = "") {
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before the tool opens it.
    std::ofstream(dir / "run.script") << script;
    // The program name goes into the shell command as it is, so a caller must quote a path with
    // spaces or backslashes. Left empty, it adds only a space.
    return Tool("run " + Quote(dev) + " " + program + " --script " + Quote(dir / "run.script"));
  }
  // Writes a device file straight into the image's RAM file system.
  void HostFile(const std::string& devicePath, const std::string& content) {
    // The path must be relative and use forward slashes: joining an absolute path would replace
    // the image's folder instead of extending it.
    fs::path file = dev / "fs" / devicePath;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  void Schedule(const std::string& keys) { HostFile("Program Files/UVO BackUp/Schedulelog.ini", "[Schbackfile]\n" + keys); }
  void Attach() {
    std::string error;
    ASSERT_TRUE(ce::host::AttachDevice(dev, &error)) << error;
  }
  fs::path dir, dev;
};

// The leftovers are planted before the start and must be gone after a normal run, which the script
// ends by clicking 1029.
TEST_F(ProgramRuns, InteractiveRunShowsTheMainMenuAndRemovesTheLeftovers) {
  for (const char* leftover : {"pim.volc", "mxip_initdb.volc", "Windows/UVOTemp.vol"}) HostFile(leftover, "left over");
  CommandResult run = RunScript("wait IDD_MAINMENU_P\ncheck 1028 enabled\nscreenshot menu.png\nclick 1029\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("program ended with status 0"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(dir / "menu.png"));
  for (const char* leftover : {"pim.volc", "mxip_initdb.volc", "Windows/UVOTemp.vol"}) {
    EXPECT_FALSE(fs::exists(dev / "fs" / leftover)) << leftover;
  }
  // The program's process has left the device again.
  EXPECT_EQ(Tool("status " + Quote(dev)).output.find("UVOBackup.exe"), std::string::npos);
}

// The first copy runs on a thread of its own so that the test can start a second one meanwhile.
// The screenshot file up.png is the signal that the first page is showing, and the sleep of 4000
// ms keeps it open.
TEST_F(ProgramRuns, ASecondInstanceBringsTheFirstForwardAndEnds) {
  // The first copy shows its main menu until the second has come and gone.
  std::ofstream(dir / "first.script") << "wait IDD_MAINMENU_P\nscreenshot up.png\nsleep 4000\ncheck 1028 enabled\nclick 1029\n";
  std::string first = "env -u DISPLAY " + std::string(UVO_DEVICE_BIN) + " run " + Quote(dev) + " --script " +
                      Quote(dir / "first.script") + " > " + Quote(dir / "first.txt") + " 2>&1";
  std::thread firstRun([&] { EXPECT_EQ(std::system(first.c_str()), 0); });
  // Waits at most 200 times 50 ms, about 10 seconds, for the first copy's page.
  for (int i = 0; i < 200 && !fs::exists(dir / "up.png"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(dir / "up.png"));
  CommandResult status = Tool("status " + Quote(dev));
  EXPECT_NE(status.output.find("UVOBackup.exe    \\Program Files\\UVO BackUp\\UVOBackup.exe (host process"),
            std::string::npos)
      << status.output;

  const auto start = std::chrono::steady_clock::now();
  CommandResult second = Tool("run " + Quote(dev) + " --timeout 20");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("program ended with status 0"), std::string::npos) << second.output;
  // Ending within 10 seconds, well under the timeout of 20, shows that the second copy ended by
  // itself and was not stopped for waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The first run must be over before its output file is read, or the closing status line could
  // still be missing.
  firstRun.join();
  std::ifstream in(dir / "first.txt");
  std::string firstOutput((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(firstOutput.find("program ended with status 0"), std::string::npos) << firstOutput;
}

TEST_F(ProgramRuns, ABackupExecutableOnTheDeviceRunsAsItselfAndADeclinedRestoreEndsWithoutTheMainMenu) {
  HostFile("My Documents/payload.zip", "PK\x05\x06 an archive");
  Attach();
  // The payload is appended to a copy, so the installed program stays as it was and only the copy
  // starts as a restore.
  ASSERT_TRUE(ce::CopyFile(kProgram, u"\\My Documents\\BackUp2006_5_14.exe", true));
  ASSERT_EQ(uvo::AppendPayload(u"\\My Documents\\BackUp2006_5_14.exe", u"\\My Documents\\payload.zip"),
            uvo::kAppendDone);
  ce::host::DetachDevice();

  // The restore page comes up and asks; declining it ends the run, and no main menu follows.
  CommandResult run = RunScript("answer No\nwait IDD_MAINMENU_P 1500\n", "'\\My Documents\\BackUp2006_5_14.exe'");
  // Status 1 is the wanted result here: the script's second line waits for a page that must not
  // come, and that failed wait ends the script. The 7 after the message box is the Win32 answer
  // No.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("message box \"Caution\": \"Restore cannot be canceled. Do you want to proceed? \" -> 7"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("line 2: `wait IDD_MAINMENU_P 1500`: no page \"IDD_MAINMENU_P\""), std::string::npos)
      << run.output;

  CommandResult missing = Tool("run " + Quote(dev) + " '\\My Documents\\Nothing.exe'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("\\My Documents\\Nothing.exe: no such program on the device"), std::string::npos)
      << missing.output;
}

// 2006-05-15 is a Monday, the one day set in the schedule, and the time 9:5 written without zeros
// has to match 09:05.
TEST_F(ProgramRuns, TheScheduledMinuteOnAScheduledDayOpensTheBackup) {
  Schedule("MON=1\nTime=9:5\nPath=\\Storage Card\\Backups\n");
  ASSERT_EQ(Tool("clock " + Quote(dev) + " --set '2006-05-15 09:05'").status, 0);
  // The backup's page ends the run (the state it gets is checked in app/startup_test.cpp);
  // the main menu never comes up.
  CommandResult run = RunScript("wait IDD_PROCESS_P\ndone\nwait IDD_MAINMENU_P 1500\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("line 3: `wait IDD_MAINMENU_P 1500`: no page \"IDD_MAINMENU_P\""), std::string::npos)
      << run.output;
}

// 2006-05-16 is a Tuesday, while the schedule has Monday and Friday. The launch registered is for
// Wednesday the 17th, the very next day, and not for the next scheduled one.
TEST_F(ProgramRuns, TheScheduledMinuteOnAnotherDayShowsNothingAndRegistersTheNextDay) {
  Schedule("MON=1\nFRI=5\nTime=9:5\nPath=\\Storage Card\\Backups\n");
  ASSERT_EQ(Tool("clock " + Quote(dev) + " --set '2006-05-16 09:05'").status, 0);
  // Headless with nobody to answer: the run ends by itself, long before the timeout.
  CommandResult run = Tool("run " + Quote(dev) + " --display headless --timeout 30");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("the program runs with nobody to answer it"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("program ended with status 0"), std::string::npos) << run.output;
  // The registration outlives the program and a soft reset.
  ASSERT_EQ(Tool("reset " + Quote(dev)).status, 0);
  CommandResult status = Tool("status " + Quote(dev));
  EXPECT_NE(status.output.find("run at time 1\n  2006-05-17 09:05:00  \\Program Files\\UVO BackUp\\UVOBackup.exe\n"),
            std::string::npos)
      << status.output;
}

TEST_F(ProgramRuns, AHeadlessRunWaitingForInputIsEndedAfterTheTimeout) {
  CommandResult run = Tool("run " + Quote(dev) + " --timeout 1");
  // Status 4 means that the run was ended for waiting, as opposed to 1 for a failed script and 2
  // for a refused argument such as "soon".
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_NE(run.output.find("uvo-device run: the program waited for input longer than 1 s with nobody to answer it; ended"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Tool("run " + Quote(dev) + " --timeout soon").status, 2);
}

TEST_F(ProgramRuns, TheClockFiresRegisteredLaunchesInOrderAndAChainKeepsGoing) {
  // Monday to Friday only on Mondays: every other day's launch registers the next.
  Schedule("MON=1\nTime=9:5\nPath=\\My Documents\n");
  ASSERT_EQ(Tool("clock " + Quote(dev) + " --set '2006-05-15 08:00'").status, 0);
  Attach();
  ASSERT_TRUE(ce::CopyFile(kProgram, u"\\My Documents\\Copy.exe", true));
  // The third field is the weekday and the fourth the day of the month, so this is Tuesday the
  // 16th at 09:05.
  const ce::SystemTime tuesday{2006, 5, 2, 16, 9, 5, 0, 0};
  const ce::SystemTime thisMorning{2006, 5, 1, 15, 7, 0, 0, 0};  // already past
  ASSERT_TRUE(ce::RunAppAtTime(kProgram, &tuesday));
  // Registered last but due first. Its time of 07:00 has passed on a clock set to 08:00, so it
  // fires at once, and the log gives 08:00 as its launch time.
  ASSERT_TRUE(ce::RunAppAtTime(u"\\My Documents\\Copy.exe", &thisMorning));
  ce::host::DetachDevice();

  // Three days from the 15th at 08:00 end on the 18th at 08:00, before that day's 09:05. The
  // launches of the 16th and 17th fire, and the one for the 18th stays registered.
  CommandResult clock = Tool("clock " + Quote(dev) + " --advance 3d --timeout 1");
  ASSERT_EQ(clock.status, 0) << clock.output;
  // The first and last entries stop short of the full time because the device clock may move on by
  // some seconds during the runs.
  const std::string expected[] = {
      "launch 2006-05-15 08:00:0",
      "  \\My Documents\\Copy.exe  waited for input longer than 1 s with nobody to answer it; ended\n",
      "launch 2006-05-16 09:05:00  \\Program Files\\UVO BackUp\\UVOBackup.exe  ended with status 0\n",
      "launch 2006-05-17 09:05:00  \\Program Files\\UVO BackUp\\UVOBackup.exe  ended with status 0\n",
      "device clock 2006-05-18 08:0",
  };
  // Each search starts behind the previous match, so the lines must come in this order, though
  // other text may stand between them.
  std::size_t at = 0;
  for (const std::string& line : expected) {
    std::size_t found = clock.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << clock.output;
    at = found + line.size();
  }
  CommandResult status = Tool("status " + Quote(dev));
  EXPECT_NE(status.output.find("run at time 1\n  2006-05-18 09:05:00  \\Program Files\\UVO BackUp\\UVOBackup.exe\n"),
            std::string::npos)
      << status.output;
  // The three are the copy and the installed program's launches on the 16th and 17th.
  EXPECT_NE(status.output.find("launches   3\n"), std::string::npos) << status.output;

  // Nothing is due any more within the next hour.
  CommandResult quiet = Tool("clock " + Quote(dev) + " --advance 1h");
  // One more hour reaches about 09:00, short of the launch at 09:05.
  EXPECT_EQ(quiet.output.find("launch "), std::string::npos) << quiet.output;
}

}  // namespace
