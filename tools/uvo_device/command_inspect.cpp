// uvo-device inspect FILE: the trailer and the entries of a backup executable.
#include <cinttypes>
#include <cstdio>

#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/host_backup.h"

namespace uvotool {
namespace {

int RunInspect(const std::vector<std::string>& args);
const Command kInspect{"inspect", "FILE", "show a backup executable's trailer and entries (no device needed)",
                       RunInspect};

int RunInspect(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError(kInspect, "expected one file");
  std::string error;
  if (auto trailer = ReadHostTrailer(args[0], &error)) {
    std::printf("host size:    %" PRIu32 "\npayload name: %s\npayload size: %" PRIu64 "\n", trailer->hostSize,
                ce::ToUtf8(trailer->payloadName).c_str(), trailer->payloadSize);
  } else {
    std::printf("no backup trailer: %s\n", error.c_str());
  }
  uvo::ZipReaderPtr reader = OpenHostArchive(args[0], &error);
  if (!reader) {
    std::fprintf(stderr, "uvo-device inspect: %s holds no readable ZIP archive: %s\n", args[0].c_str(),
                 error.c_str());
    return 1;
  }
  uvo::ZipEntryInfo info;
  uvo::ZipGetEntryInfo(reader.get(), -1, info);
  const int count = info.index;
  std::printf("entries:      %d\n%12s %12s  %-19s  %-5s  %s\n", count, "size", "compressed", "last write", "attr",
              "name");
  int status = 0;
  for (int i = 0; i < count; ++i) {
    if (!uvo::ZipGetEntryInfo(reader.get(), i, info)) {
      std::fprintf(stderr, "uvo-device inspect: entry %d cannot be read\n", i);
      status = 1;
      break;
    }
    std::printf("%s\n", FormatEntry(info).c_str());
  }
  return status;
}

const CommandRegistration kRegistration(kInspect);

}  // namespace
}  // namespace uvotool
