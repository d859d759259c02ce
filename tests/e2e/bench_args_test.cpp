// The benchmarks answer --help and refuse what they do not take, instead of
// running empty work and reporting a passing ratio.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_command.h"

namespace {

// Each case runs a built benchmark through the shell and checks its exit status and a piece of its
// output, so the refusals are tested as a user meets them.
TEST(BenchArgs, HelpAndRefusals) {
  // Status 0 goes with help and 2 with a refused argument. The text is matched as a substring, so
  // a case may give just the telling part: "12MB" must be refused whole, not read as 12.
  const struct {
    std::string command;
    int status;
    std::string says;
  } cases[] = {
      {std::string(ZIP_BENCH_BIN) + " --help", 0, "usage: zip_bench [MEGABYTES]\n\nArchives the sample device"},
      {std::string(ZIP_BENCH_BIN) + " -h", 0, "usage: zip_bench [MEGABYTES]"},
      {std::string(ZIP_BENCH_BIN) + " 0", 2, "MEGABYTES is a whole number from 1 to 100000, not '0'"},
      {std::string(ZIP_BENCH_BIN) + " 12MB", 2, "not '12MB'"},
      {std::string(ZIP_BENCH_BIN) + " --quick", 2, "unexpected argument '--quick'\nusage: zip_bench [MEGABYTES]"},
      {std::string(ZIP_BENCH_BIN) + " 5 6", 2, "unexpected argument '6'"},
      {std::string(CLONE_BENCH_BIN) + " --help", 0, "usage: clone_bench\n\nClones a volume"},
      {std::string(CLONE_BENCH_BIN) + " 100", 2, "unexpected argument '100'"},
      {std::string(UI_DIALOG_BENCH_BIN) + " --help", 0, "usage: ui_dialog_bench\n\nOpens, paints and closes"},
      {std::string(UI_DIALOG_BENCH_BIN) + " fast", 2, "unexpected argument 'fast'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const uvo::test::CommandResult run = uvo::test::RunShell(c.command);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    // A "ratio:" in the output would mean that the benchmark had measured something after all.
    EXPECT_EQ(run.output.find("ratio:"), std::string::npos) << run.output;
  }
}

}  // namespace
