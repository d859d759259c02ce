// uvo-device extract FILE DIR [ENTRY...]: extracts all or the named entries of
// a backup executable (or a plain ZIP archive) into a host folder.
#include <algorithm>
#include <cstdio>

#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/host_backup.h"

namespace uvotool {
namespace {

int RunExtract(const std::vector<std::string>& args);
const Command kExtract{"extract", "FILE DIR [ENTRY...]",
                       "extract a backup executable's entries into a host folder (no device needed)", RunExtract};

int RunExtract(const std::vector<std::string>& args) {
  if (args.size() < 2) return UsageError(kExtract, "expected a file and a folder");
  uvo::ZipReaderPtr reader = OpenHostArchive(args[0]);
  if (!reader) {
    std::fprintf(stderr, "uvo-device extract: %s holds no readable ZIP archive\n", args[0].c_str());
    return 1;
  }
  uvo::ZipSetBaseFolder(reader.get(), ce::FromUtf8(args[1]));
  const std::vector<std::string> wanted(args.begin() + 2, args.end());
  uvo::ZipEntryInfo info;
  uvo::ZipGetEntryInfo(reader.get(), -1, info);
  const int count = info.index;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    if (!uvo::ZipGetEntryInfo(reader.get(), i, info)) {
      std::fprintf(stderr, "uvo-device extract: entry %d cannot be read\n", i);
      ++failed;
      break;
    }
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), info.rawName) == wanted.end()) continue;
    const int result = uvo::ZipExtractEntry(reader.get(), i, info.name);
    if (result != uvo::kEntryDone) {
      std::fprintf(stderr, "uvo-device extract: %s: %s\n", info.rawName.c_str(),
                   result == uvo::kEntryDamaged ? "damaged, not written" : "cannot be written");
      ++failed;
    }
  }
  return failed ? 1 : 0;
}

const CommandRegistration kRegistration(kExtract);

}  // namespace
}  // namespace uvotool
