// uvo-device verify FILE: the whole check of a backup executable (or a plain ZIP
// archive) that the restore runs before it changes anything: trailer and
// archive against each other, headers, names, and the data of every entry.
// Writes nothing; exit status 1 on any damage.
#include <cstdio>
#include <optional>

#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/host_backup.h"
#include "tools/uvo_device/progress_line.h"

namespace uvotool {
namespace {

int RunVerify(const std::vector<std::string>& args);
const Command kVerify{"verify", "FILE", "check a backup executable or ZIP archive whole, its data included",
                      RunVerify,
                      "Runs the check a restore makes before it changes anything: the backup trailer\n"
                      "against the ZIP archive, every entry's header and name, and every entry's data.\n"
                      "Prints what is damaged, which of the pieces a restore puts back the backup\n"
                      "lacks, and ends with the number of entries and \"ok\" or \"DAMAGED\"; exit\n"
                      "status 1 when anything is damaged (a piece that is absent is no damage). A\n"
                      "program file with data behind the program and no sound trailer is a damaged\n"
                      "backup: cut short, or added to. It writes nothing.\n"
                      "\n"
                      "example: uvo-device verify 'my-device/fs/My Documents/BackUp2006_5_14.exe'\n"};

int RunVerify(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kVerify, args, {{"FILE"}, {}, {}});
  if (!line) return 2;
  // The total is 0 at first because the number of entries is not known before the check runs; the
  // callback supplies it.
  ProgressLine progress("verify", 0, ProgressLine::Unit::kEntries);
  const uvo::ArchiveCheck check =
      CheckHostArchive(line->operands[0], uvo::ArchiveCheckDepth::Data, [&](int done, int total) {
        // The total is set before the count, so that Update has the real total from the first call
        // on.
        progress.SetTotal(static_cast<std::uint64_t>(total));
        progress.Update(static_cast<std::uint64_t>(done));
      });
  // The progress line is removed before the results are printed, so the two do not mix on a
  // terminal.
  progress.Clear();
  // A program file is named first, so a program that also holds an archive is reported as a
  // program file.
  if (!check.backupSignature) {
    std::printf("no backup trailer: %s\n", check.program   ? "a program file"
                                            : check.archive ? "a plain ZIP archive"
                                                            : "no backup signature at the end");
  }
  for (const uvo::ArchiveFinding& finding : check.damage) {
    // A negative entry number marks a finding that belongs to no single entry; its text is printed
    // without the prefix.
    std::printf("%s%s\n", finding.entry < 0 ? "" : "damaged: ", uvo::DescribeFinding(finding).c_str());
  }
  if (check.archive) {
    if (check.backupSignature) {
      // The check hands back findings, not a reader, so the archive is opened once more to name
      // its pieces. Absent pieces do not touch the exit status.
      if (uvo::ZipReaderPtr reader = OpenHostArchive(line->operands[0])) {
        std::printf("%s\n", DescribeBackupPieces(reader.get()).c_str());
      }
    }
    std::printf("%d entries, %s\n", check.entries, check.Sound() ? "ok" : "DAMAGED");
  } else {
    std::printf("DAMAGED\n");
  }
  // Where an archive was found, Sound() decides both the last word printed and the exit status, so
  // the two agree.
  return check.Sound() ? 0 : 1;
}

const CommandRegistration kRegistration(kVerify);

}  // namespace
}  // namespace uvotool
