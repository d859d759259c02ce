// uvo-device as people use it: help on standard output, usage errors on standard
// error with exit status 2, failures in words with exit status 1; screens the
// pages are not laid out for refused; reading commands on a device the user may
// only read.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::Quote;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class UvoDeviceCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-cli-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // A read-only device is made writable again so that it can be removed.
    uvo::test::RunShell("chmod -R u+w " + Quote(dir_));
    fs::remove_all(dir_, ec);
  }
  // Runs the tool (after prefix, a command that runs it as someone else); keeps
  // standard output and standard error apart.
  Outcome Tool(const std::string& args, const std::string& prefix = "") {
    const fs::path err = dir_ / "stderr.txt";
    uvo::test::CommandResult r =
        uvo::test::RunShell("{ " + prefix + std::string(UVO_DEVICE_BIN) + " " + args + " 2>" + Quote(err) + "; }", false);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    return {r.status, r.output, text.str()};
  }
  fs::path dir_;
};

struct Case {
  std::string args;
  int status;
  std::string out;  // a fragment of standard output ("" when it must be empty)
  std::string err;  // a fragment of standard error ("" when it must be empty)
};

void Check(const Case& c, const Outcome& run) {
  SCOPED_TRACE(c.args);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  if (c.out.empty()) EXPECT_EQ(run.out, "");
  else EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  if (c.err.empty()) EXPECT_EQ(run.err, "");
  else EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

TEST_F(UvoDeviceCli, HelpGoesToStandardOutputAndMistakesToStandardError) {
  std::ofstream(dir_ / "file.txt") << "not a device";
  fs::create_directories(dir_ / "empty");
  const std::string device = Quote(dir_ / "dev");
  const std::string file = Quote(dir_ / "file.txt");
  ASSERT_EQ(Tool("create " + device).status, 0);
  const Case cases[] = {
      {"help", 0, "usage: uvo-device COMMAND [ARGUMENTS]", ""},
      {"--help", 0, "Backup files (FILE is a backup executable", ""},
      {"", 2, "", "usage: uvo-device COMMAND [ARGUMENTS]"},
      {"help create", 0, "usage: uvo-device create DIR [--screen WxH]", ""},
      {"create --help", 0, "480x640, 640x480 or 480x480 at 192 dpi", ""},
      {"run --help", 0, "usage: uvo-device run DIR", ""},
      {"dump " + device + " -h", 0, "usage: uvo-device dump DIR [PATH]", ""},
      {"help nosuch", 2, "", "'nosuch' is no command; \"uvo-device help\" lists them"},
      {"nosuch", 2, "", "'nosuch' is no command"},
      {"help create reset", 2, "", "help takes one command name"},
      {"reset " + device + " extra", 2, "", "uvo-device reset: unexpected argument 'extra'\nusage: uvo-device reset DIR"},
      {"reset", 2, "", "uvo-device reset: missing DIR"},
      {"registry " + device + " --file", 2, "", "--file needs a value"},
      {"status " + device + " --fast", 2, "", "unknown option '--fast'"},
      {"clock " + device, 0, "device clock 2006-05-14 08:3", ""},
      {"clock " + device + " --set '2006-05-14 09:05' --advance 5", 2, "", "give --set or --advance, not both"},
      {"clock " + device + " --timeout 0 --advance 5", 2, "", "the timeout is 1 to 86400 seconds"},
      {"run " + device + " '/My Documents/none.exe' --display headless", 1, "",
       "\\My Documents\\none.exe: no such program on the device"},
      {"status " + Quote(dir_ / "nothere"), 1, "", "nothere: no such folder"},
      {"status " + Quote(dir_ / "file.txt"), 1, "", "file.txt: not a folder"},
      {"status " + Quote(dir_ / "empty"), 1, "", "the folder holds no device (no device.ini)"},
      {"registry " + device + " --file '/My Documents/none.reg'", 1, "",
       "cannot open the file: the file does not exist (error 2)"},
      {"inspect --help", 0, "usage: uvo-device inspect FILE\n", ""},
      {"inspect", 2, "", "uvo-device inspect: missing FILE\nusage: uvo-device inspect FILE"},
      {"verify --help", 0, "usage: uvo-device verify FILE\n", ""},
      {"verify " + file + " " + file, 2, "", "uvo-device verify: unexpected argument"},
      {"extract --help", 0, "usage: uvo-device extract FILE DIR [ENTRY...]", ""},
      {"extract " + file, 2, "", "uvo-device extract: missing DIR"},
      {"extract " + file + " out --all", 2, "", "uvo-device extract: unknown option '--all'"},
      {"copy --help", 0, "usage: uvo-device copy SRC DST", ""},
      {"copy " + device, 2, "", "uvo-device copy: missing DST"},
      {"diff --help", 0, "  --verbose  lists every item that differs", ""},
      {"diff " + device + " " + device + " --verbose=yes", 2, "", "uvo-device diff: --verbose takes no value"},
      {"diff " + device + " --verbose", 2, "", "uvo-device diff: missing B"},
      {"diff " + device + " " + device + " --verbose", 0, "files: equal", ""},
  };
  for (const Case& c : cases) Check(c, Tool(c.args));
}

// Every command the overview lists answers --help with its own usage, and the
// overview explains devices, device paths and exit statuses.
TEST_F(UvoDeviceCli, EveryCommandHasHelp) {
  const Outcome overview = Tool("help");
  ASSERT_EQ(overview.status, 0);
  for (const char* words : {"A device is a folder on this computer", "Device paths (PATH)", "Exit status: 0 done"}) {
    EXPECT_NE(overview.out.find(words), std::string::npos) << words;
  }
  std::istringstream lines(overview.out);
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  ") || line.size() < 3 || line[2] == ' ') continue;
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    SCOPED_TRACE(name);
    ++commands;
    const Outcome help = Tool(name + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: uvo-device " + name + " ")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  EXPECT_GE(commands, 11);
}

// create makes only the screens the pages are laid out for, and lists them when
// asked for another; either value alone picks the screen that fits it.
TEST_F(UvoDeviceCli, CreateRefusesScreensThePagesAreNotMadeFor) {
  const std::string screens = "screens: 240x320, 320x240 or 240x240 at 96 dpi; 480x640, 640x480 or 480x480 at 192 dpi";
  const Case cases[] = {
      {"--screen 240x320 --dpi 192", 2, "", "no page is laid out for 240x320 at 192 dpi; " + screens},
      {"--screen 640x480 --dpi 96", 2, "", "no page is laid out for 640x480 at 96 dpi"},
      {"--screen 800x600", 2, "", "no page is laid out for 800x600; " + screens},
      {"--screen big", 2, "", "'big' is no screen size like 240x320"},
      {"--dpi 120", 2, "", "the dpi is 96 or 192, not '120'"},
      {"--dpi 192", 0, "(480x640 at 192 dpi)", ""},
      {"--screen 640x480", 0, "(640x480 at 192 dpi)", ""},
      {"--screen=240x240 --dpi=96", 0, "(240x240 at 96 dpi)", ""},
      {"", 0, "(240x320 at 96 dpi)", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path device = dir_ / ("dev" + std::to_string(n++));
    Check(c, Tool("create " + Quote(device) + " " + c.args));
    EXPECT_EQ(fs::exists(device / "device.ini"), c.status == 0) << c.args;
  }
}

// status, dump and registry only read: they work on a device whose files the
// user may not write (as root, the tool runs as nobody to be such a user).
TEST_F(UvoDeviceCli, ReadingCommandsWorkOnAReadOnlyDevice) {
  const fs::path device = dir_ / "dev";
  ASSERT_EQ(Tool("create " + Quote(device)).status, 0);
  ASSERT_EQ(Tool("reset " + Quote(device)).status, 0);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(uvo::test::RunShell("chmod -R a-w " + Quote(device)).status, 0);
  const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string dev = Quote(device);
  const Case cases[] = {
      {"status " + dev, 0, "resets     1", ""},
      {"dump " + dev, 0, "\\pim.vol\n  \"Contacts Database\"", ""},
      {"dump " + dev + " /pim.vol", 0, "    0x3a11001f last name: ", ""},
      {"registry " + dev, 0, "HKEY_LOCAL_MACHINE\\Ident\n", ""},
  };
  for (const Case& c : cases) Check(c, Tool(c.args, as));
}

}  // namespace
