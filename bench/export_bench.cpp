// uvo-device export of a full backup against uvo-device extract of the same
// backup in the same run: on the sample device filled as uvo-device create
// --fill makes it, a full backup is made through the engine; then both
// commands run on it as their own processes, and the time ratio and each one's
// peak memory are printed. Given a second size, the same again on a device of
// that size, and how the export's peak memory grew from the first.
//
//   export_bench [MEGABYTES [MEGABYTES]]   devices of about MEGABYTES (default 300)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "dialogkit/dialog_kit.h"
#include "engine/backup_engine.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/files_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace uvo::bench;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";  // the sample's placeholder

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs uvo-device with the arguments as its own process: its time and peak memory.
Run RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(UVO_DEVICE_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // what the benchmark printed is not printed again by the child
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    execv(UVO_DEVICE_BIN, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "export_bench: uvo-device %s failed\n", args.front().c_str());
    std::exit(1);
  }
  return {Seconds(start), usage.ru_maxrss};
}

// A full backup of the attached device through the engine, into My Documents
// (the backup leaves its own file out); its path on the host.
fs::path MakeFullBackup(const fs::path& device) {
  ce::host::ResetThreadQueue();
  uvo::BackupMode = uvo::kFullBackup;
  uvo::TargetFolder = u"\\My Documents";
  uvo::BackupFileName = u"BackUp2006_5_14.exe";
  uvo::MivoDialgoBox(ce::GetProgramModule(), u"IDD_PROCESS", {}, uvo::BackupProgressProc);
  const fs::path backup = device / "fs/My Documents/BackUp2006_5_14.exe";
  if (!fs::exists(backup)) {
    std::fprintf(stderr, "export_bench: no backup was written\n");
    std::exit(1);
  }
  return backup;
}

struct Result {
  Run ours, reference;
};

Result Measure(const fs::path& root, std::uint64_t megabytes) {
  const fs::path device = root / ("device" + std::to_string(megabytes));
  if (!MakeFilledDevice(device, megabytes, "export_bench")) std::exit(1);
  ce::host::SetModuleFileName(kProgram);
  uvo::Mivo_InitApp(ce::GetProgramModule(), nullptr);
  const fs::path backup = MakeFullBackup(device);
  ce::host::DetachDevice();
  std::printf("backup: %.1f MB\n", static_cast<double>(fs::file_size(backup)) / (1 << 20));
  Result best{{1e9, 0}, {1e9, 0}};
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(root / "extracted");
    const Run reference = RunTool({"extract", backup.string(), (root / "extracted").string()});
    fs::remove_all(root / "exported");
    const Run ours = RunTool({"export", backup.string(), (root / "exported").string()});
    best.reference.seconds = std::min(best.reference.seconds, reference.seconds);
    best.ours.seconds = std::min(best.ours.seconds, ours.seconds);
    best.reference.peakKilobytes = std::max(best.reference.peakKilobytes, reference.peakKilobytes);
    best.ours.peakKilobytes = std::max(best.ours.peakKilobytes, ours.peakKilobytes);
  }
  fs::remove_all(root / "extracted");
  fs::remove_all(root / "exported");
  fs::remove_all(device);
  std::printf("export:   uvo-device export %.2f s, uvo-device extract %.2f s, time ratio %.3f (goal <= 1.3)\n",
              best.ours.seconds, best.reference.seconds, best.ours.seconds / best.reference.seconds);
  std::printf("memory:   peak RSS export %ld KB, extract %ld KB\n", best.ours.peakKilobytes,
              best.reference.peakKilobytes);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs args = ReadBenchArgs(
      argc, argv, "[MEGABYTES [MEGABYTES]]",
      "Makes a full backup of the sample device filled with about MEGABYTES (1 to 100000, default\n"
      "300), and times uvo-device export of it against uvo-device extract of it; prints the time\n"
      "ratio and both peak memories. With a second size, the same on a device of that size, and\n"
      "the ratio of the export's peak memory on the second to that on the first.",
      2);
  if (args.exitStatus) return *args.exitStatus;
  std::vector<std::uint64_t> sizes;
  for (const std::string& operand : args.operands) {
    const std::optional<std::uint64_t> megabytes = ReadMegabytes(BenchArgs{{operand}, {}}, "export_bench", 300);
    if (!megabytes) return 2;
    sizes.push_back(*megabytes);
  }
  if (sizes.empty()) sizes.push_back(300);
  ce::host::SetMessageBoxAnswerer([](const ce::host::MessageBoxRecord&) { return ce::IDNO; });
  uvo::test::TempDevice temp;
  std::vector<Result> results;
  for (std::uint64_t megabytes : sizes) results.push_back(Measure(temp.root(), megabytes));
  if (results.size() == 2) {
    std::printf("growth:   export peak RSS %ld KB at %llu MB, %ld KB at %llu MB, ratio %.3f (goal <= 1.2)\n",
                results[0].ours.peakKilobytes, static_cast<unsigned long long>(sizes[0]),
                results[1].ours.peakKilobytes, static_cast<unsigned long long>(sizes[1]),
                static_cast<double>(results[1].ours.peakKilobytes) / static_cast<double>(results[0].ours.peakKilobytes));
  }
  return 0;
}
