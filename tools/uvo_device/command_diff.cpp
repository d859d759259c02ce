// uvo-device diff A B [--verbose]: compares two devices, or a device and a
// backup executable (what a restore of it would bring back), by category.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/device_diff.h"
#include "tools/uvo_device/host_backup.h"
#include "tools/uvo_device/progress_line.h"
#include "tools/uvo_device/work_folder.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;

int RunDiff(const std::vector<std::string>& args);
const Command kDiff{"diff", "A B [--verbose]", "compare two devices, or a device and a backup executable",
                    RunDiff,
                    "A and B are each a device folder or a backup executable; a backup stands for\n"
                    "the device a restore of it would make. Prints, for the files, each database\n"
                    "volume and the registry, \"equal\" or how many items were added, removed or\n"
                    "changed. A backup executable kept on the device it is compared with is left\n"
                    "out.\n"
                    "\n"
                    "  --verbose  lists every item that differs\n"
                    "\n"
                    "Exit status 0 when they are the same, 1 when they differ or one cannot be read.\n"
                    "\n"
                    "example: uvo-device diff my-device 'my-device/fs/My Documents/BackUp2006_5_14.exe'\n"};
const CommandRegistration registration(kDiff);

// Reads a device, or a backup unpacked into the work folder's subfolder.
bool ReadState(const std::string& arg, const fs::path& work, const char* subfolder, DeviceState* state) {
  std::string error;
  if (IsDeviceFolder(arg)) {
    if (!AttachForCommand(kDiff, arg)) return false;
    const bool ok = ReadDeviceState(state, &error);
    ce::host::DetachDevice();
    if (ok) return true;
  } else if (fs::is_regular_file(arg)) {
    if (work.empty()) {
      error = "cannot create a temporary folder";
    } else if (ReadBackupState(arg, work / subfolder, state, &error)) {
      return true;
    }
  } else {
    error = "neither a device folder nor a backup executable";
  }
  ProgressLine::ClearShown();
  std::fprintf(stderr, "uvo-device diff: %s: %s\n", arg.c_str(), error.c_str());
  return false;
}

// The bytes that reading a device or a backup takes, for the progress line: a
// device's files and volumes, or what a backup's entries unpack to.
std::uint64_t BytesToRead(const std::string& arg) {
  if (!IsDeviceFolder(arg)) return fs::is_regular_file(arg) ? CheckHostArchive(arg, uvo::ArchiveCheckDepth::Headers).totalSize : 0;
  std::uint64_t bytes = 0;
  for (const char* part : {"fs", "rom", "cards"}) bytes += TreeBytes(fs::path(arg) / part);
  return bytes;
}

// A backup executable kept on the device it is compared with is not part of what it restores.
void LeaveOutBackupFile(const std::string& device, const std::string& backup, DeviceState* state) {
  std::error_code ec;
  const fs::path relative = fs::relative(fs::weakly_canonical(backup, ec), fs::weakly_canonical(fs::path(device) / "fs", ec), ec);
  if (ec || relative.empty() || *relative.begin() == "..") return;
  std::u16string path;
  for (const fs::path& part : relative) path += u"\\" + ce::FromUtf8(part.string());
  state->files.erase(PathKey(path));
}

int RunDiff(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kDiff, args, {{"A", "B"}, {}, {"--verbose"}});
  if (!line) return 2;
  const std::vector<std::string>& paths = line->operands;
  const bool verbose = line->Flag("--verbose");
  WorkFolder work("uvo-diff-");
  DeviceState a, b;
  ProgressLine progress(
      "diff", [&] { return BytesToRead(paths[0]) + BytesToRead(paths[1]); }, ProgressLine::Unit::kBytes);
  SetReadProgress([&](std::uint64_t bytes) { progress.Add(bytes); });
  if (!ReadState(paths[0], work.path(), "a", &a) || !ReadState(paths[1], work.path(), "b", &b)) return 1;
  progress.Clear();
  if (IsDeviceFolder(paths[0]) && !IsDeviceFolder(paths[1])) LeaveOutBackupFile(paths[0], paths[1], &a);
  if (IsDeviceFolder(paths[1]) && !IsDeviceFolder(paths[0])) LeaveOutBackupFile(paths[1], paths[0], &b);
  const std::vector<CategoryDiff> diff = CompareStates(a, b);
  std::fputs(FormatDiff(diff, verbose).c_str(), stdout);
  return std::ranges::all_of(diff, [](const CategoryDiff& c) { return c.equal; }) ? 0 : 1;
}

}  // namespace
}  // namespace uvotool
