// Ending uvo-device while the program it runs waits on its page: Ctrl-C,
// SIGTERM and SIGHUP end the program as a power-off would and say so; killed
// outright, the tool takes the program with it. Either way no program process
// and no entry of it is left on the device, and the next run starts normally.
// The same for a launch that the clock fires.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/device_image.h"
#include "platform/kernel/processes_host.h"
#include "platform/notify/run_app_at_time.h"
#include "platform/ui/window.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;
using uvo::test::StartedCommand;

class StopRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("uvo_stop_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " create " + Quote(dir / "device")).status, 0);
  }
  void TearDown() override {
    ce::host::DetachDevice();
    if (!HasFailure()) fs::remove_all(dir);
  }

  // The host process of the device program named exeFile, once it has entered
  // the process table (0 when it does not within a few seconds).
  pid_t WaitForProgram(std::u16string_view exeFile) {
    std::string error;
    EXPECT_TRUE(ce::host::AttachDevice(dir / "device", &error)) << error;
    for (int i = 0; i < 500; ++i) {
      std::vector<ce::host::DeviceProcess> table;
      ce::host::ListDeviceProcesses(table);
      for (const ce::host::DeviceProcess& p : table) {
        if (p.exeFile == exeFile && p.hostPid != 0) return static_cast<pid_t>(p.hostPid);
      }
      usleep(20000);
    }
    return 0;
  }

  // The program's process is gone and the device knows nothing of it.
  void ExpectProgramGone(pid_t program, std::u16string_view exeFile) {
    for (int i = 0; i < 100 && kill(program, 0) == 0; ++i) usleep(20000);
    EXPECT_TRUE(kill(program, 0) != 0 && errno == ESRCH) << "the program's process " << program << " still runs";
    std::vector<ce::host::DeviceProcess> table;
    ASSERT_TRUE(ce::host::ListDeviceProcesses(table));
    for (const ce::host::DeviceProcess& p : table) EXPECT_NE(p.exeFile, exeFile);
    EXPECT_FALSE(ce::FindWindow(u"", u"Demo Page")) << "a stale entry in the window table";
  }

  // The demonstration page runs again under a script and ends normally.
  void ExpectTheNextRunStarts() {
    std::ofstream(dir / "again.script") << "wait IDD_DEMO_P\ndone\n";
    const CommandResult again = uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " run " + Quote(dir / "device") +
                                                    " " + Quote(UI_DEMO_BIN) + " --display headless --script " +
                                                    Quote(dir / "again.script"));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("program ended with status 0"), std::string::npos) << again.output;
  }

  fs::path dir;
};

TEST_F(StopRun, EndingTheToolEndsTheProgramAsAPowerOff) {
  struct Case {
    int signal;
    int status;           // the tool's exit status; -1 when the signal ends it
    const char* message;  // what the tool says
  };
  const Case cases[] = {{SIGINT, 128 + SIGINT, "the program was ended by Ctrl-C (SIGINT), as a power-off ends it"},
                        {SIGTERM, 128 + SIGTERM, "the program was ended by SIGTERM, as a power-off ends it"},
                        {SIGHUP, 128 + SIGHUP, "the program was ended by SIGHUP, as a power-off ends it"},
                        {SIGKILL, -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    StartedCommand tool({UVO_DEVICE_BIN, "run", (dir / "device").string(), UI_DEMO_BIN, "--display", "headless"},
                        dir / "run.log");
    const pid_t program = WaitForProgram(u"ui_demo");
    ASSERT_NE(program, 0) << tool.Output();
    tool.Signal(c.signal);
    const CommandResult ended = tool.Wait();
    EXPECT_EQ(ended.status, c.status) << ended.output;
    EXPECT_NE(ended.output.find(c.message), std::string::npos) << ended.output;
    ExpectProgramGone(program, u"ui_demo");
    ce::host::DetachDevice();
  }
  ExpectTheNextRunStarts();
}

// Ctrl-C while the clock fires a launch ends the launched program and the move.
TEST_F(StopRun, CtrlCEndsALaunchTheClockFired) {
  fs::copy_file(UI_DEMO_BIN, dir / "device/fs/Windows/demo.exe");
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(dir / "device", &error)) << error;
  ce::SystemTime at{2006, 5, 0, 14, 9, 0, 0, 0};
  ASSERT_TRUE(ce::RunAppAtTime(u"\\Windows\\demo.exe", &at));
  ce::host::DetachDevice();

  StartedCommand clock({UVO_DEVICE_BIN, "clock", (dir / "device").string(), "--advance", "1d"}, dir / "clock.log");
  const pid_t program = WaitForProgram(u"demo.exe");
  ASSERT_NE(program, 0) << clock.Output();
  clock.Signal(SIGINT);
  const CommandResult ended = clock.Wait();
  EXPECT_EQ(ended.status, 128 + SIGINT) << ended.output;
  EXPECT_NE(ended.output.find("\\Windows\\demo.exe  was ended by Ctrl-C (SIGINT), as a power-off ends it"),
            std::string::npos)
      << ended.output;
  ExpectProgramGone(program, u"demo.exe");
}

}  // namespace
