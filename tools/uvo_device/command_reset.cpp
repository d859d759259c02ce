// uvo-device reset DIR: soft-resets the device as a program's reboot request would.
#include <cstdio>

#include "platform/kernel/device_control.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"

namespace uvotool {
namespace {

int RunReset(const std::vector<std::string>& args);

const Command kReset{"reset", "DIR", "soft-reset the device", RunReset};
const CommandRegistration registration(kReset);

int RunReset(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError(kReset, "give the device folder");
  if (!AttachForCommand(kReset, args[0])) return 1;
  if (!ce::host::PerformSoftReset()) {
    std::fprintf(stderr, "uvo-device reset: %s: the device state cannot be updated\n", args[0].c_str());
    return 1;
  }
  std::printf("device reset\n");
  return 0;
}

}  // namespace
}  // namespace uvotool
