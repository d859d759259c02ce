#include "tools/uvo_device/attach.h"

#include <cstdio>

#include "platform/kernel/device_image.h"

namespace uvotool {

bool AttachForCommand(const Command& command, const std::string& dir) {
  std::string error;
  if (ce::host::AttachDevice(dir, &error)) return true;
  std::fprintf(stderr, "uvo-device %s: %s: %s\n", command.name, dir.c_str(), error.c_str());
  return false;
}

}  // namespace uvotool
