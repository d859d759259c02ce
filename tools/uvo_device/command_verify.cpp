// uvo-device verify FILE: checks a backup executable's trailer and the CRC of
// every entry without writing anything; exit status 1 on any damage.
#include <cstdio>

#include "tools/uvo_device/command.h"
#include "tools/uvo_device/host_backup.h"

namespace uvotool {
namespace {

int RunVerify(const std::vector<std::string>& args);
const Command kVerify{"verify", "FILE", "check a backup executable's trailer and entry CRCs (no device needed)",
                      RunVerify};

int RunVerify(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError(kVerify, "expected one file");
  int damaged = 0;
  std::string error;
  if (!ReadHostTrailer(args[0], &error)) {
    std::printf("trailer: %s\n", error.c_str());
    ++damaged;
  }
  uvo::ZipReaderPtr reader = OpenHostArchive(args[0]);
  if (!reader) {
    std::printf("archive: no readable ZIP archive\n");
    return 1;
  }
  uvo::ZipEntryInfo info;
  uvo::ZipGetEntryInfo(reader.get(), -1, info);
  const int count = info.index;
  for (int i = 0; i < count; ++i) {
    if (!uvo::ZipGetEntryInfo(reader.get(), i, info)) {
      std::printf("entry %d: cannot be read (of %d)\n", i, count);
      ++damaged;
      break;
    }
    if (uvo::ZipTestEntry(reader.get(), i) != uvo::kEntryDone) {
      std::printf("damaged: %s\n", info.rawName.c_str());
      ++damaged;
    }
  }
  std::printf("%d entries, %s\n", count, damaged ? "DAMAGED" : "ok");
  return damaged ? 1 : 0;
}

const CommandRegistration kRegistration(kVerify);

}  // namespace
}  // namespace uvotool
