// The summary page's full-device estimate against du -sb of the same tree, in
// the same run, on the benchmarks' shared device tree (thousands of documents,
// pictures and volume files).
//
//   estimate_bench [MEGABYTES]   tree of about MEGABYTES (default 300)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"
#include "tests/support/run_command.h"
#include "wizard/size_estimate.h"

namespace {

using uvo::bench::Clock;
using uvo::bench::Seconds;

// du runs this many times in one shell, so that starting the shell hardly counts.
constexpr int kDuRuns = 10;

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
  uvo::test::TempDevice device;
  const std::filesystem::path fsRoot = device.root() / "fs";
  std::size_t files = 0;
  const std::uint64_t bytes = uvo::bench::BuildTree(fsRoot, megabytes, files);
  uvo::BackupMode = uvo::kFullBackup;

  double ours = 1e9, reference = 1e9, first = 0;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    uvo::EstimatedBytes = uvo::kEstimateStart;
    uvo::AddFolderSize(u"\\");
    const double took = Seconds(start);
    if (round == 0) first = took;
    ours = std::min(ours, took);

    const std::string du = "du -sb " + uvo::test::Quote(fsRoot) + " > /dev/null";
    reference = std::min(reference, uvo::bench::TimeCommand("for i in $(seq " + std::to_string(kDuRuns) + "); do " +
                                                            du + "; done") / kDuRuns);
  }
  std::printf("tree:     %zu files, %.1f MB; the estimate counts %llu B of them\n", files,
              static_cast<double>(bytes) / (1 << 20),
              static_cast<unsigned long long>(uvo::EstimatedBytes - uvo::kEstimateStart));
  std::printf("estimate: ours %.4f s, du -sb %.4f s, time ratio %.3f (goal <= 1.50)\n", ours, reference,
              ours / reference);
  // The kernel keeps what it read of objects unchanged for a while: the first
  // walk of a tree reads every object's stored attributes, a repeated one (each
  // Done) mostly does not.
  std::printf("first:    ours %.4f s, time ratio %.3f\n", first, first / reference);
  return 0;
}
