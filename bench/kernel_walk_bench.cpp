// Walking a device tree through the kernel (listing every folder and looking
// every file up by its path) against walking the same host folders directly.
// The figure to watch is the counter "vs_host": kernel time / host time of the
// same walk, measured in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"

namespace {

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 50;

std::size_t KernelWalk(const std::u16string& folder) {
  std::size_t seen = 0;
  ce::FindData d;
  const ce::FindHandle h = ce::FindFirstFile(folder + u"\\*.*", d);
  if (!h) return 0;
  do {
    const std::u16string path = folder + u"\\" + d.name;
    if (d.attributes == ce::FILE_ATTRIBUTE_DIRECTORY) {
      seen += KernelWalk(path);
    } else {
      ce::FindData info;
      seen += ce::GetFileInformation(path, info) ? 1 : 0;
    }
  } while (ce::FindNextFile(h, d));
  ce::FindClose(h);
  return seen;
}

std::size_t HostWalk(const std::filesystem::path& folder) {
  std::size_t seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (!e.is_directory() && ::lstat(e.path().c_str(), &st) == 0) ++seen;
  }
  return seen;
}

void BM_WalkThousandsOfFiles(benchmark::State& state) {
  uvo::test::TempDevice device;
  std::vector<uvo::test::TreeEntry> tree;
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
      tree.push_back({u"\\My Documents\\Folder " + ce::FromUtf8(std::to_string(f)) + u"\\File " +
                          ce::FromUtf8(std::to_string(i)) + u".txt",
                      "x"});
    }
  }
  device.Build(tree);
  using Clock = std::chrono::steady_clock;
  Clock::duration kernel{}, host{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(KernelWalk(u"\\My Documents"));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(HostWalk(device.root() / "fs" / "My Documents"));
    kernel += t1 - t0;
    host += Clock::now() - t1;
  }
  state.counters["files"] = kFolders * kFilesPerFolder;
  state.counters["vs_host"] = static_cast<double>(kernel.count()) / static_cast<double>(host.count());
}
BENCHMARK(BM_WalkThousandsOfFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
