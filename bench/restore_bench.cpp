// A full restore through the engine against unzip of the same backup in the
// same run: a full backup of a device of a few hundred MB is made once; then
// the restore dialog, opened through the kit and answered Yes, checks the
// backup whole, unpacks it over the device, puts the pieces back and resets
// the device (which ends the process, so each restore runs in a child). The
// reference unpacks the same file with unzip -o over an unpacked copy.
//
//   restore_bench [MEGABYTES]   device of about MEGABYTES (default 300)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "dialogkit/dialog_kit.h"
#include "engine/backup_engine.h"
#include "engine/restore_engine.h"
#include "platform/kernel/device_control_host.h"
#include "platform/kernel/files_host.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "shared/program_state.h"
#include "tests/support/device_fixture.h"
#include "tools/uvo_device/sample_volumes.h"

namespace {

namespace fs = std::filesystem;
using namespace uvo::bench;

constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
constexpr char16_t kBackup[] = u"\\Storage Card\\BackUp2006_5_14.exe";
// The worker waits this long between "100%" and the reset.
constexpr double kResetDelay = 0.5;

// One restore in a child process, which ends in the device's reset.
double TimeRestore() {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    ce::host::ResetThreadQueue();
    uvo::MivoDialgoBox(ce::GetProgramModule(), u"IDD_SFX", {}, uvo::RestoreProgressProc);
    _exit(1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != ce::host::kDeviceResetExitStatus) {
    std::fprintf(stderr, "restore_bench: the restore did not end in a reset\n");
    std::exit(1);
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
  uvo::test::TempDevice device;
  const fs::path host = device.root() / "host";
  fs::create_directories(host);
  std::size_t files = 0;
  const std::uint64_t bytes = BuildTree(device.root() / "fs", megabytes, files);
  std::printf("tree: %zu files, %.1f MB\n", files, static_cast<double>(bytes) / (1 << 20));
  std::string error;
  device.Build({{kProgram, std::string(64 * 1024, 'P')}, {u"\\Windows\\Messaging\\", ""}});
  if (!uvotool::WriteSampleVolumes(&error) || !uvotool::WriteSampleRegistry(&error)) {
    std::fprintf(stderr, "restore_bench: %s\n", error.c_str());
    return 1;
  }
  ce::host::SetModuleFileName(kProgram);
  // Yes to the restore's question, No to the backup's restart question.
  ce::host::SetMessageBoxAnswerer([](const ce::host::MessageBoxRecord& box) {
    return box.caption == u"Caution" ? ce::IDYES : ce::IDNO;
  });
  uvo::Mivo_InitApp(ce::GetProgramModule(), nullptr);
  uvo::BackupMode = uvo::kFullBackup;
  uvo::TargetFolder = u"\\Storage Card";
  uvo::BackupFileName = u"BackUp2006_5_14.exe";
  uvo::MivoDialgoBox(ce::GetProgramModule(), u"IDD_PROCESS", {}, uvo::BackupProgressProc);
  if (ce::GetFileAttributes(kBackup) == ce::INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "restore_bench: no backup was written\n");
    return 1;
  }
  ce::host::SetModuleFileName(kBackup);
  const std::string backupFile = (device.root() / "cards/Storage Card/BackUp2006_5_14.exe").string();

  // unzip warns of the program's bytes in front of the archive and exits 1.
  const std::string unzip = "unzip -q -o '" + backupFile + "' -d '" + host.string() + "/unzipped'; test $? -le 1";
  TimeCommand(unzip);  // every timed unzip then replaces an unpacked copy, as the restore replaces the device's files
  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < 2; ++round) {
    ours = std::min(ours, TimeRestore());
    reference = std::min(reference, TimeCommand(unzip));
  }
  std::printf("restore:  engine %.2f s (%.2f s without the 0.5 s wait before the reset), unzip -o %.2f s\n", ours,
              ours - kResetDelay, reference);
  std::printf("          time ratio %.3f, %.3f without the wait (goal <= 1.0)\n", ours / reference,
              (ours - kResetDelay) / reference);
  return 0;
}
