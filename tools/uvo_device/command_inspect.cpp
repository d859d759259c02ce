// uvo-device inspect FILE: the trailer and the entries of a backup executable.
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/host_backup.h"

namespace uvotool {
namespace {

// Declared ahead because kInspect holds a pointer to it, and its body in turn passes kInspect to
// the parser.
int RunInspect(const std::vector<std::string>& args);
const Command kInspect{
    "inspect", "FILE", "show a backup executable's trailer and list its entries", RunInspect,
    "Shows the backup trailer at the end of FILE (the size of the program part, the\n"
    "archive's name and size) and lists every entry of its ZIP archive: size,\n"
    "compressed size, last write time, device attributes and name. A plain ZIP\n"
    "archive is listed too, without a trailer. Then it says whether the backup holds\n"
    "the pieces a restore puts back (volumes, mail store, registry) that its kind\n"
    "should hold. It does not check the data; \"uvo-device verify\" does. A program\n"
    "file with data behind the program and no sound trailer is a damaged backup\n"
    "(cut short, or added to): inspect says so and exits with status 1.\n"
    "\n"
    "example: uvo-device inspect 'my-device/fs/My Documents/BackUp2006_5_14.exe'\n"};

int RunInspect(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kInspect, args, {{"FILE"}, {}, {}});
  if (!line) return 2;
  const std::string& file = line->operands[0];
  std::string error;
  // A missing trailer is no failure by itself, as FILE may be a plain ZIP archive; error then
  // holds the reason that is printed below.
  const std::optional<uvo::BackupTrailer> trailer = ReadHostTrailer(file, &error);
  if (trailer) {
    std::printf("host size:    %" PRIu32 "\npayload name: %s\npayload size: %" PRIu64 "\n", trailer->hostSize,
                ce::ToUtf8(trailer->payloadName).c_str(), trailer->payloadSize);
  } else {
    std::printf("no backup trailer: %s\n", error.c_str());
  }
  // A program with data behind it and no sound trailer is a backup that lost its trailer.
  const std::string damage = ExamineHostFile(file).damage;
  if (!damage.empty()) std::printf("damaged: %s\n", damage.c_str());
  uvo::ZipReaderPtr reader = OpenHostArchive(file, &error);
  if (!reader) {
    std::fprintf(stderr, "uvo-device inspect: %s holds no readable ZIP archive: %s\n", file.c_str(),
                 error.c_str());
    return 1;
  }
  uvo::ZipEntryInfo info;
  // Index -1 asks about the archive as a whole: the number of entries comes back in info.index, so
  // valid indexes run from 0 to count - 1.
  uvo::ZipGetEntryInfo(reader.get(), -1, info);
  const int count = info.index;
  std::printf("entries:      %d\n%12s %12s  %-19s  %-5s  %s\n", count, "size", "compressed", "last write", "attr",
              "name");
  // Damage sets exit status 1 here but does not stop the listing, so the entries that can still be
  // read are shown.
  int status = damage.empty() ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    // The first unreadable entry ends the listing with status 1; the lines before it stay printed.
    if (!uvo::ZipGetEntryInfo(reader.get(), i, info)) {
      std::fprintf(stderr, "uvo-device inspect: entry %d cannot be read\n", i);
      status = 1;
      break;
    }
    std::printf("%s\n", FormatEntry(info).c_str());
  }
  // The pieces are judged for a backup with a sound trailer and a complete listing; a plain ZIP
  // archive has no trailer and gets no such line.
  if (trailer && status == 0) std::printf("pieces:       %s\n", DescribeBackupPieces(reader.get()).c_str());
  return status;
}

const CommandRegistration kRegistration(kInspect);

}  // namespace
}  // namespace uvotool
