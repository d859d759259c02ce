// Archiving and extracting a device tree against Info-ZIP in the same run:
// our archiver (ArchiveFolder of the whole device through the kernel, as a full
// backup packs it) against zip -r -6, and our extractor (ExtractArchive)
// against unzip, both on the same tree and the same archive. Prints the time
// ratios, the CPU time of both archivers, the archive size ratio and the peak memory.
//
//   zip_bench [MEGABYTES]   the sample device filled with about MEGABYTES
//                           (default 300), as uvo-device create --fill makes it
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive_extraction.h"
#include "archive/folder_archiver.h"
#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "platform/kernel/device_paths.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace uvo::bench;

// On the card, which the walk of the whole device leaves out.
constexpr char16_t kOurs[] = u"\\Storage Card\\ours.zip";

// CPU seconds of this process, all its threads.
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the finished commands this process ran.
double ChildCpuSeconds() { return CpuSeconds(RUSAGE_CHILDREN); }

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  const uvo::bench::BenchArgs args = uvo::bench::ReadBenchArgs(
      argc, argv, "[MEGABYTES]",
      "Archives the sample device filled with about MEGABYTES (1 to 100000, default 300) with our\n"
      "archiver and with zip -r -6, extracts it with ours and with unzip, and prints the time ratios,\n"
      "the CPU times, the size ratio and the peak memory.",
      1);
  if (args.exitStatus) return *args.exitStatus;
  const std::optional<std::uint64_t> given = uvo::bench::ReadMegabytes(args, "zip_bench", 300);
  if (!given) return 2;
  const std::uint64_t megabytes = *given;
  uvo::test::TempDevice temp;
  const fs::path filled = temp.root() / "filled";
  const fs::path fsRoot = filled / "fs";
  const fs::path host = temp.root() / "host";
  fs::create_directories(host);
  const std::optional<std::size_t> files = MakeFilledDevice(filled, megabytes, "zip_bench");
  if (!files) return 1;
  const long rssBefore = PeakKilobytes(RUSAGE_SELF);

  const std::string quoted = "'" + host.string() + "'";
  double ours = 1e9, reference = 1e9, oursCpu = 1e9, referenceCpu = 1e9;
  long faults = 0;
  for (int round = 0; round < 2; ++round) {
    std::error_code ec;
    fs::remove(filled / "cards" / "Storage Card" / "ours.zip", ec);
    fs::remove(host / "ref.zip", ec);
    const auto start = Clock::now();
    const double cpuBefore = CpuSeconds();
    const long faultsBefore = MinorFaults();
    uvo::EntryTotal = 0;
    uvo::EntriesDone = 0;
    uvo::ListStorageCards();
    uvo::CountEntries(u"\\", uvo::EntryTotal);
    uvo::OpenArchive = uvo::CreateZipArchive(kOurs);
    uvo::ArchiveFolder(u"\\", uvo::OpenArchive.get());
    uvo::CloseZipArchive(uvo::OpenArchive);
    ours = std::min(ours, Seconds(start));
    oursCpu = std::min(oursCpu, CpuSeconds() - cpuBefore);
    faults = MinorFaults() - faultsBefore;
    const double childCpu = ChildCpuSeconds();
    // The same files: the volumes that the system holds open are left out of ours.
    reference = std::min(reference, TimeCommand("cd '" + fsRoot.string() + "' && zip -q -r -6 " + quoted +
                                                 "/ref.zip . -x cemail.vol ReplStorVol 'mxip_*.vol'"));
    referenceCpu = std::min(referenceCpu, ChildCpuSeconds() - childCpu);
  }
  const fs::path oursHost = filled / "cards" / "Storage Card" / "ours.zip";
  const auto ourSize = fs::file_size(oursHost), refSize = fs::file_size(host / "ref.zip");
  const long rssArchive = PeakKilobytes(RUSAGE_SELF);

  double ourExtract = 1e9, refExtract = 1e9;
  for (int round = 0; round < 2; ++round) {
    std::error_code ec;
    fs::remove_all(fsRoot / "Restore", ec);
    fs::remove_all(host / "unzipped", ec);
    fs::create_directories(fsRoot / "Restore");
    const auto start = Clock::now();
    if (uvo::ExtractArchive(kOurs, u"\\Restore", false) != 1) std::fprintf(stderr, "zip_bench: extraction reported a failure\n");
    ourExtract = std::min(ourExtract, Seconds(start));
    refExtract = std::min(refExtract, TimeCommand("unzip -q '" + oursHost.string() + "' -d " + quoted +
                                                  "/unzipped"));
  }
  const long rssExtract = PeakKilobytes(RUSAGE_SELF);
  // The floor for writing the same files: tar -x of them, with nothing to inflate or check.
  TimeCommand("tar -cf " + quoted + "/ref.tar -C " + quoted + "/unzipped .");
  double tarExtract = 1e9;
  for (int round = 0; round < 2; ++round) {
    std::error_code ec;
    fs::remove_all(host / "untarred", ec);
    fs::create_directories(host / "untarred");
    tarExtract = std::min(tarExtract, TimeCommand("tar -xf " + quoted + "/ref.tar -C " + quoted + "/untarred"));
  }

  std::printf("archive:  ours %.2f s, zip -r -6 %.2f s, time ratio %.3f (goal <= 0.40)\n", ours, reference,
              ours / reference);
  std::printf("          CPU: ours %.2f s on all threads, zip -r -6 %.2f s, ratio %.3f\n", oursCpu, referenceCpu,
              oursCpu / referenceCpu);
  std::printf("size:     ours %llu B, zip -r -6 %llu B, size ratio %.4f (goal <= 1.01)\n",
              static_cast<unsigned long long>(ourSize), static_cast<unsigned long long>(refSize),
              static_cast<double>(ourSize) / static_cast<double>(refSize));
  std::printf("extract:  ours %.2f s, unzip %.2f s, time ratio %.3f (goal <= 0.50)\n", ourExtract, refExtract,
              ourExtract / refExtract);
  std::printf("          tar -x %.2f s, time ratio %.3f (goal <= 3)\n", tarExtract, ourExtract / tarExtract);
  std::printf("memory:   peak RSS %ld KB before, %ld KB after archiving, %ld KB after extracting\n",
              rssBefore, rssArchive, rssExtract);
  std::printf("churn:    %.2f minor page faults per archived file\n", static_cast<double>(faults) / *files);
  return 0;
}
