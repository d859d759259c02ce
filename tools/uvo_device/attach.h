// Attaching the device folder a command names, with the error message every
// command prints the same way.
#pragma once

#include <string>

#include "tools/uvo_device/command.h"

namespace uvotool {

// Whether dir is a device's folder (it holds device.ini).
bool IsDeviceFolder(const std::string& dir);

// Attaches dir; on failure prints "uvo-device NAME: DIR: reason" and returns false.
bool AttachForCommand(const Command& command, const std::string& dir);

}  // namespace uvotool
