// A full backup through the engine against zip -r -6 of the same device tree in
// the same run: on the sample device filled as uvo-device create --fill makes
// it, the progress dialog opened through the kit gathers the volumes and the
// registry, zips the whole device on its worker and writes the backup
// executable. Prints the time ratio and the peak memory before and after,
// which stays flat however large the tree.
//
//   backup_bench [MEGABYTES]   device filled with about MEGABYTES (default 300)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_state.h"
#include "bench/bench_support.h"
#include "dialogkit/dialog_kit.h"
#include "engine/backup_engine.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/files_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "tests/support/device_fixture.h"
#include "tools/uvo_device/sample_device.h"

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
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
  uvo::test::TempDevice temp;
  const fs::path filled = temp.root() / "filled";
  const fs::path fsRoot = filled / "fs";
  const fs::path host = temp.root() / "host";
  fs::create_directories(host);
  // The device is made in a child process, so that this process's peak memory
  // is that of the backup alone.
  const pid_t child = fork();
  if (child == 0) {
    uvotool::SampleDeviceOptions options;
    options.fillBytes = megabytes << 20;
    std::string error;
    if (!uvotool::CreateSampleDevice(filled, options, &error)) {
      std::fprintf(stderr, "backup_bench: %s\n", error.c_str());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 1;
  std::string error;
  if (!ce::host::AttachDevice(filled, &error)) {
    std::fprintf(stderr, "backup_bench: %s\n", error.c_str());
    return 1;
  }
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(fsRoot)) {
    if (!e.is_regular_file()) continue;
    ++files;
    bytes += e.file_size();
  }
  std::printf("device: %zu files, %.1f MB\n", files, static_cast<double>(bytes) / (1 << 20));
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
