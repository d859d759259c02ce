// Device paths in UI scripts are written as the device writes them: the built
// tool runs the demonstration page headless under a script that names folders
// with single backslashes, and the older doubled form still works.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;
using uvo::test::Quote;

TEST(UiScriptPaths, BackslashesInQuotedPathsAreKept) {
  std::string pattern = (fs::temp_directory_path() / "uvo-script-paths-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  ASSERT_EQ(uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " create " + Quote(dir / "device")).status, 0);
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {R"(choose 1065 "\My Documents\UVO_BACKUP")", "combo=\\My Documents\\UVO_BACKUP\n"},
      {R"(choose 1065 "\\Storage Card\\UVO_BACKUP")", "combo=\\Storage Card\\UVO_BACKUP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(dir / "run.script") << "wait IDD_DEMO_P\n" << c.line << "\ndone\n";
    const uvo::test::CommandResult run =
        uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " run " + Quote(dir / "device") + " " + Quote(UI_DEMO_BIN) +
                            " --display headless --script " + Quote(dir / "run.script"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
