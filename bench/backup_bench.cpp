// A full backup through the engine against zip -r -6 of the same device tree in
// the same run: on the sample device filled as uvo-device create --fill makes
// it, the progress dialog opened through the kit gathers the volumes and the
// registry, zips the whole device on its worker and writes the backup
// executable. Prints the time ratio and the peak memory before and after,
// which stays flat however large the tree.
//
//   backup_bench [MEGABYTES]   device filled with about MEGABYTES (default 300)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "dialogkit/dialog_kit.h"
#include "engine/backup_engine.h"
#include "platform/kernel/files_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace uvo::bench;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";  // the sample's placeholder
constexpr char16_t kTarget[] = u"\\Storage Card\\BackUp2006_5_14.exe";

// One full backup into the storage card, which the backup leaves out; answers No to the question.
double TimeBackup() {
  ce::host::ResetThreadQueue();
  uvo::BackupMode = uvo::kFullBackup;
  uvo::TargetFolder = u"\\Storage Card";
  uvo::BackupFileName = u"BackUp2006_5_14.exe";
  const auto start = Clock::now();
  uvo::MivoDialgoBox(ce::GetProgramModule(), u"IDD_PROCESS", {}, uvo::BackupProgressProc);
  const double seconds = Seconds(start);
  if (ce::GetFileAttributes(kTarget) == ce::INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "backup_bench: no backup was written\n");
    std::exit(1);
  }
  ce::DeleteFile(kTarget);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs args = ReadBenchArgs(
      argc, argv, "[MEGABYTES]",
      "Backs up the sample device filled with about MEGABYTES (1 to 100000, default 300) through\n"
      "the backup engine and zips the same files with zip -r -6, and prints the time ratio and the\n"
      "peak memory.",
      1);
  if (args.exitStatus) return *args.exitStatus;
  const std::optional<std::uint64_t> given = ReadMegabytes(args, "backup_bench", 300);
  if (!given) return 2;
  const std::uint64_t megabytes = *given;
  uvo::test::TempDevice temp;
  const fs::path filled = temp.root() / "filled";
  const fs::path fsRoot = filled / "fs";
  const fs::path host = temp.root() / "host";
  fs::create_directories(host);
  if (!MakeFilledDevice(filled, megabytes, "backup_bench")) return 1;
  ce::host::SetModuleFileName(kProgram);
  ce::host::SetMessageBoxAnswerer([](const ce::host::MessageBoxRecord&) { return ce::IDNO; });
  uvo::Mivo_InitApp(ce::GetProgramModule(), nullptr);
  const long rssBefore = PeakKilobytes(RUSAGE_SELF);

  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < 2; ++round) {
    ours = std::min(ours, TimeBackup());
    std::error_code ec;
    fs::remove(host / "ref.zip", ec);
    reference = std::min(reference, TimeCommand("cd '" + fsRoot.string() + "' && zip -q -r -6 '" + host.string() +
                                                "/ref.zip' ."));
  }
  const long rssAfter = PeakKilobytes(RUSAGE_SELF);

  std::printf("backup:   engine %.2f s, zip -r -6 %.2f s, time ratio %.3f (goal <= 0.4)\n", ours, reference,
              ours / reference);
  std::printf("memory:   peak RSS %ld KB before, %ld KB after the backups\n", rssBefore, rssAfter);
  return 0;
}
