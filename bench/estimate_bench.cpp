// The summary page's full-device estimate against du -sb of the same tree, in
// the same run. The tree has the archiver benchmark's shape: thousands of
// documents in forty folders, hundreds of pictures and a few volume files. Its
// files are sparse: the walk reads sizes, never contents.
//
//   estimate_bench [MEGABYTES]   tree of about MEGABYTES (default 300)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/program_state.h"
#include "tests/support/device_fixture.h"
#include "tests/support/run_command.h"
#include "wizard/size_estimate.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t BuildTree(const fs::path& root, std::uint64_t megabytes) {
  std::mt19937_64 random(2006);
  const std::uint64_t budget = megabytes << 20;
  std::uint64_t total = 0;
  std::size_t files = 0;
  auto make = [&](const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, size);
    total += size;
    ++files;
  };
  for (int i = 0; total < budget / 4; ++i)
    make(root / "My Documents" / ("Folder " + std::to_string(i % 40)) / ("Document " + std::to_string(i) + ".doc"),
         2048 + random() % (38 * 1024));
  for (int i = 0; total < budget * 3 / 4; ++i)
    make(root / "My Documents" / "My Pictures" / ("IMG_" + std::to_string(1000 + i) + ".jpg"),
         100 * 1024 + random() % (500 * 1024));
  for (int i = 0; i < 4; ++i) make(root / ("volume" + std::to_string(i) + ".vol"), (budget - total) / (4 - i));
  return files;
}

constexpr int kDuRuns = 10;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
  uvo::test::TempDevice device;
  const fs::path fsRoot = device.root() / "fs";
  const std::size_t files = BuildTree(fsRoot, megabytes);
  uvo::BackupMode = uvo::kFullBackup;

  double ours = 1e9, reference = 1e9;
  std::string duOutput;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    uvo::EstimatedBytes = uvo::kEstimateStart;
    uvo::AddFolderSize(u"\\");
    ours = std::min(ours, Seconds(start));

    // du runs kDuRuns times in one shell, so that starting the shell hardly counts.
    start = Clock::now();
    uvo::test::CommandResult du = uvo::test::RunShell("for i in $(seq " + std::to_string(kDuRuns) +
                                                      "); do du -sb " + uvo::test::Quote(fsRoot) + "; done");
    reference = std::min(reference, Seconds(start) / kDuRuns);
    if (du.status != 0) {
      std::fprintf(stderr, "estimate_bench: du -sb failed: %s\n", du.output.c_str());
      return 1;
    }
    duOutput = du.output.substr(0, du.output.find('\t'));
  }
  std::printf("tree:     %zu files, estimate %llu B, du -sb %s B (du counts the folders too)\n", files,
              static_cast<unsigned long long>(uvo::EstimatedBytes - uvo::kEstimateStart), duOutput.c_str());
  std::printf("estimate: ours %.4f s, du -sb %.4f s, time ratio %.3f (goal <= 1.50)\n", ours, reference,
              ours / reference);
  return 0;
}
