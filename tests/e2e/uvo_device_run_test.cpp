// uvo-device run: the window system's demonstration page run on a device image
// headless under a UI script, in a window under Xvfb when it is installed, and
// falling back to headless when the host has no display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

// Takes a whole command line, which lets a test put env or xvfb-run in front of what Run() builds.
CommandResult Shell(const std::string& command) { return uvo::test::RunShell(command); }

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate folders. A
    // folder left under the same name is removed first, so the device is created in an empty
    // place.
    dir = fs::temp_directory_path() / ("uvo_run_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Shell(std::string(UVO_DEVICE_BIN) + " create " + Quote(dir / "device")).status, 0);
  }
  void TearDown() override {
    // After a failure the folder stays, with the device, the script and a screenshot if one was
    // taken, for looking into the cause.
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path Script(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before its path is returned. A second call in the same test overwrites the first
    // script.
    std::ofstream(dir / "run.script") << text;
    return dir / "run.script";
  }
  // Only builds the command text and starts nothing. The options are added unquoted, so paths in
  // them must be quoted by the caller.
  std::string Run(const std::string& options) {
    return std::string(UVO_DEVICE_BIN) + " run " + Quote(dir / "device") + " " + Quote(UI_DEMO_BIN) + " " + options;
  }
  fs::path dir;
};

constexpr char kScript[] = R"(wait IDD_DEMO_P
type 1001 "Saved.exe"
click 1028
answer Yes
check 1080 "Answer: Yes"
screenshot shot.png
done
)";

TEST_F(RunCommand, HeadlessUnderAScript) {
  // Both display variables are removed so that the result is the same on a desktop host. Without a
  // --display option the tool chooses by itself and reports that it runs headless.
  CommandResult run = Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + Run("--script " + Quote(Script(kScript))));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no display on this host; running headless"), std::string::npos) << run.output;
  // 6 is the Windows result IDYES, which follows from the script's "answer Yes".
  EXPECT_NE(run.output.find("message box \"Demo\": \"Do you want to continue?\" -> 6"), std::string::npos);
  EXPECT_NE(run.output.find("edit=Saved.exe"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("program ended with status 0"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

TEST_F(RunCommand, AWindowWithoutAHostDisplayFallsBackWithAClearMessage) {
  CommandResult run =
      Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + Run("--display window --script " + Quote(Script(kScript))));
  // Falling back is no error even when a window was asked for by name: the script still runs to
  // its end and the status is 0.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no window display (no display is available); running headless"), std::string::npos)
      << run.output;
}

TEST_F(RunCommand, AWindowUnderXvfb) {
  if (Shell("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
  // The X display brings in D-Bus and Mesa, which keep allocations until the process
  // ends; leak checking of our own code is done by the headless runs.
  CommandResult run = Shell("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " +
                            Run("--display window --script " + Quote(Script(kScript))));
  EXPECT_EQ(run.status, 0) << run.output;
  // The fallback would also give status 0 and a screenshot, so only the absence of its message
  // shows that a window was really used.
  EXPECT_EQ(run.output.find("no window display"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

TEST_F(RunCommand, AFailingScriptLineIsReported) {
  CommandResult run = Shell(Run("--display headless --script " + Quote(Script("wait IDD_DEMO_P\nclick \"Nope\"\n"))));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("line 2: `click \"Nope\"`: the page \"Demo Page\" has no control Nope"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("uvo-device run: the UI script failed"), std::string::npos);
}

TEST_F(RunCommand, BadArgumentsAreUsageErrors) {
  struct Case {
    std::string options;
    int status;
    const char* message;
  };
  // A malformed command line gives status 2; a well-formed one that names a script file which does
  // not exist gives 1.
  const Case cases[] = {{"--display colour", 2, "the display is window or headless"},
                        {"--script", 2, "--script needs a value"},
                        {"--script " + Quote(dir / "missing.script"), 1, "no such UI script"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    CommandResult run = Shell(Run(c.options));
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
