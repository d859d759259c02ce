// uvo-device status DIR: the device's screen, clock, storage and cards with
// their sizes, processes, resets, run-at-time registrations and the launches
// the clock made.
#include <cstdio>
#include <optional>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_control_host.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/processes_host.h"
#include "platform/notify/run_app_at_time_host.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"

namespace uvotool {
namespace {

int RunStatus(const std::vector<std::string>& args);

const Command kStatus{
    "status", "DIR", "show the device's clock, storage, cards, processes, resets and launches", RunStatus,
    "Shows the device's screen and clock, its storage and each storage card with their\n"
    "free space and size (a device made before sizes shows its host's disk), the\n"
    "processes it runs, the soft resets it has had, the programs registered to run at a\n"
    "time and how the launches the clock made have ended. It only reads: it works on a\n"
    "device you may not change.\n"
    "\n"
    "example: uvo-device status my-device\n"};
const CommandRegistration registration(kStatus);

// Binary megabytes: 67108864 bytes give 64.0.
double Megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// "  NAME   X MB free of Y MB": the volume of the device folder at path, with
// the size device.ini gives it (capacity); 0: none, the host's disk is shown.
void PrintVolume(const char* label, const std::u16string& path, std::uint64_t capacity) {
  // Free and total come from the file system call, not from capacity, which only decides whether
  // the note about the host's disk is added. A volume that cannot be queried prints "unavailable"
  // and the report goes on.
  std::uint64_t free = 0, total = 0;
  if (!ce::GetDiskFreeSpaceEx(path, &free, &total, nullptr)) {
    std::printf("%s unavailable\n", label);
    return;
  }
  std::printf("%s %.1f MB free of %.1f MB%s\n", label, Megabytes(free), Megabytes(total),
              capacity == 0 ? " (no size set: the host's disk)" : "");
}

int RunStatus(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kStatus, args, {{"DIR"}, {}, {}});
  if (!line) return 2;
  const std::string& dir = line->operands[0];
  // Everything below asks the attached device through calls that take no device argument, so
  // attaching has to come before the first of them.
  if (!AttachForCommand(kStatus, dir)) return 1;
  const ce::host::DeviceConfig& config = ce::host::CurrentConfig();
  static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  ce::SystemTime now = ce::GetLocalTime();
  std::printf("device     %s\n", ce::host::DeviceRoot().string().c_str());
  std::printf("screen     %dx%d at %d dpi\n", config.screenWidth, config.screenHeight, config.dpi);
  // The remainder keeps the index inside the seven names: 0 is Sunday, 6 is Saturday, and a 7
  // would wrap to Sunday.
  std::printf("clock      %04u-%02u-%02u %02u:%02u:%02u (%s)\n", now.year, now.month, now.day, now.hour, now.minute,
              now.second, kDays[now.dayOfWeek % 7]);

  // The root path stands for the device's own storage; the cards below are folders under it, so
  // each is asked about as a backslash and its name.
  PrintVolume("storage   ", u"\\", config.ramCapacityBytes);
  std::printf("cards      %zu\n", config.cards.size());
  for (const ce::host::StorageCardConfig& card : config.cards) {
    // The name is padded to 20 columns after two spaces. A longer one is cut so that the label has
    // at most 31 bytes, the buffer less its terminator.
    char label[32];
    std::snprintf(label, sizeof label, "  %-20s", ce::ToUtf8(card.name).c_str());
    PrintVolume(label, u"\\" + card.name, card.capacityBytes);
  }

  std::vector<ce::host::DeviceProcess> processes;
  // From here a list that cannot be read ends the command with status 1; the sections printed
  // before it stay on the output, so a failing report is a partial one.
  if (!ce::host::ListDeviceProcesses(processes)) {
    std::fprintf(stderr, "uvo-device status: %s: the process table cannot be read\n", dir.c_str());
    return 1;
  }
  std::printf("processes  %zu\n", processes.size());
  for (const ce::host::DeviceProcess& p : processes) {
    // A hostPid of 0 means there is no host process to show, and the bracketed part is left out.
    std::string host = p.hostPid ? " (host process " + std::to_string(p.hostPid) + ")" : "";
    std::printf("  %08X  %-16s %s%s\n", p.processId, ce::ToUtf8(p.exeFile).c_str(), ce::ToUtf8(p.devicePath).c_str(),
                host.c_str());
  }

  std::vector<ce::host::SoftResetRecord> resets;
  if (!ce::host::ListSoftResets(resets)) {
    std::fprintf(stderr, "uvo-device status: %s: the reset log cannot be read\n", dir.c_str());
    return 1;
  }
  std::printf("resets     %zu\n", resets.size());
  for (const ce::host::SoftResetRecord& r : resets) {
    // An empty program name marks a reset made by this tool and not by a program on the device.
    std::printf("  %s  by %s\n", r.time.c_str(), r.program.empty() ? "uvo-device" : ce::ToUtf8(r.program).c_str());
  }

  std::vector<ce::host::RunAtTimeRegistration> registrations;
  std::vector<ce::host::LaunchRecord> launches;
  // Both lists are read before either is printed, so a failure of one shows neither; they share
  // one message.
  if (!ce::host::ListRunAtTimeRegistrations(registrations) || !ce::host::ListLaunches(launches)) {
    std::fprintf(stderr, "uvo-device status: %s: the run-at-time registrations cannot be read\n", dir.c_str());
    return 1;
  }
  std::printf("run at time %zu\n", registrations.size());
  for (const ce::host::RunAtTimeRegistration& r : registrations) {
    // r.due is a tick count; it is split into calendar fields only for printing.
    ce::SystemTime due;
    ce::FileTimeToSystemTime(ce::FileTime::FromTicks(r.due), &due);
    std::printf("  %04u-%02u-%02u %02u:%02u:%02u  %s\n", due.year, due.month, due.day, due.hour, due.minute, due.second,
                ce::ToUtf8(r.program).c_str());
  }
  std::printf("launches   %zu\n", launches.size());
  for (const ce::host::LaunchRecord& l : launches) {
    std::printf("  %s  %s  %s\n", l.time.c_str(), ce::ToUtf8(l.program).c_str(), l.outcome.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace uvotool
