// uvo-device reset DIR: soft-resets the device as a program's reboot request would.
#include <cstdio>
#include <optional>

#include "platform/kernel/device_control_host.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"

namespace uvotool {
namespace {

int RunReset(const std::vector<std::string>& args);

const Command kReset{"reset", "DIR", "soft-reset the device", RunReset,
                     "Restarts the device as a program's reboot request does: programs end, the\n"
                     "system's processes start again, and a registry replacement that waits for the\n"
                     "restart is applied. \"uvo-device status\" lists the resets.\n"};
const CommandRegistration registration(kReset);

int RunReset(const std::vector<std::string>& args) {
  // After a successful parse operands[0] exists, since "DIR" is a required operand.
  std::optional<CommandLine> line = ParseCommandLine(kReset, args, {{"DIR"}, {}, {}});
  if (!line) return 2;
  // PerformSoftReset takes no device argument: it acts on the device attached here, so this has to
  // come first.
  if (!AttachForCommand(kReset, line->operands[0])) return 1;
  // A failure ends with status 1 and without the "device reset" line, so a script can go by
  // either; a wrong command line gives 2 instead.
  if (!ce::host::PerformSoftReset()) {
    std::fprintf(stderr, "uvo-device reset: %s: the device state cannot be updated\n", line->operands[0].c_str());
    return 1;
  }
  std::printf("device reset\n");
  return 0;
}

}  // namespace
}  // namespace uvotool
