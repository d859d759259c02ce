// Progress on long work: on a terminal, verify, extract, copy, diff and
// create --fill show one line rewritten in place, and a headless run tells the
// progress dialog's status and percent; in a pipe they print what they
// printed before, nothing more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/wizard_scripts.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

class ProgressLines : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("uvo_progress_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Tool("create " + Quote(dir / "device") + uvo::test::ProgramOnDevice()).status, 0);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  static std::string Bin() { return std::string(UVO_DEVICE_BIN) + " "; }
  static CommandResult Tool(const std::string& arguments) { return uvo::test::RunShell(Bin() + arguments); }
  fs::path dir;
};

TEST_F(ProgressLines, LongCommandsShowOneLineOnATerminalOnly) {
  ASSERT_EQ(uvo::test::RunShell("cd " + Quote(dir / "device/fs") + " && zip -qr " + Quote(dir / "docs.zip") +
                                " 'My Documents'")
                .status,
            0);
  const std::string device = Quote(dir / "device"), zip = Quote(dir / "docs.zip");
  struct Case {
    std::string command;  // {} stands for a name of its own in each run
    const char* line;     // how the progress line starts
  };
  const Case cases[] = {{"verify " + zip, "verify: "},
                        {"extract " + zip + " " + Quote(dir / "out{}"), "extract: "},
                        {"copy " + device + " " + Quote(dir / "copy{}"), "copy: "},
                        {"diff " + device + " " + Quote(dir / "copy1"), "diff: "},
                        {"create " + Quote(dir / "filled{}") + " --fill 1MB", "create: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string inTerminal = c.command, inPipe = c.command;
    if (const std::size_t at = c.command.find("{}"); at != std::string::npos) {
      inTerminal.replace(at, 2, "1");
      inPipe.replace(at, 2, "2");
    }
    const CommandResult terminal = uvo::test::RunInTerminal(Bin() + inTerminal);
    const CommandResult pipe = Tool(inPipe);
    EXPECT_EQ(terminal.status, pipe.status) << terminal.output;
    // Drawn in place and taken off again before the command's own output.
    EXPECT_NE(terminal.output.find(std::string("\r") + c.line), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find("/s\033[K"), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find("\r\033[K"), std::string::npos) << terminal.output;
    EXPECT_EQ(pipe.output.find('\r'), std::string::npos) << pipe.output;
    EXPECT_EQ(pipe.output.find("\033[K"), std::string::npos) << pipe.output;
  }
}

// The backup's progress dialog, read as a person reads it: its status with
// the percent beside it, rewritten in place as the percent moves. A device
// with some content gives the zipping time to be seen.
TEST_F(ProgressLines, AHeadlessRunTellsTheProgressDialogOnATerminal) {
  ASSERT_EQ(Tool("create " + Quote(dir / "filled") + " --fill 20MB" + uvo::test::ProgramOnDevice(20)).status, 0);
  std::ofstream(dir / "backup.script") << uvo::test::BackupScript({}) << "wait \"UVO Backup\" 60000\nanswer No\n";
  const CommandResult run = uvo::test::RunInTerminal(Bin() + "run " + Quote(dir / "filled") +
                                                     " --display headless --script " + Quote(dir / "backup.script"));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::regex inPlace("\rUVO BackUp: Storing the files\\.Please wait patiently!  [0-9]+%\x1b\\[K"
                           "\rUVO BackUp: Storing the files");
  EXPECT_TRUE(std::regex_search(run.output, inPlace)) << run.output;
  fs::remove(dir / "filled/fs/My Documents/BackUp2006_5_14.exe");
  const CommandResult piped = Tool("run " + Quote(dir / "filled") + " --display headless --script " +
                                   Quote(dir / "backup.script"));
  EXPECT_EQ(piped.status, 0) << piped.output;
  EXPECT_EQ(piped.output.find("Storing the files"), std::string::npos) << piped.output;
}

}  // namespace
