/*
 * Checks that a path is a device folder and attaches it for a command. AttachForCommand tests the
 * path step by step, so the first thing that is wrong gives the reason printed.
 */
#include "tools/uvo_device/attach.h"

#include <cstdio>
#include <filesystem>

#include "platform/kernel/device_image.h"

namespace uvotool {

bool IsDeviceFolder(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) && std::filesystem::exists(std::filesystem::path(dir) / "device.ini", ec);
}

bool AttachForCommand(const Command& command, const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path path = dir;
  std::string error;
  // Each branch either sets error or, through AttachDevice, lets it be filled in; only a
  // successful attach skips the message below.
  if (!std::filesystem::exists(path, ec)) {
    error = "no such folder";
  } else if (!std::filesystem::is_directory(path, ec)) {
    error = "not a folder";
  } else if (!std::filesystem::exists(path / "device.ini", ec)) {
    error = "the folder holds no device (no device.ini); \"uvo-device create DIR\" makes one";
  } else if (ce::host::AttachDevice(dir, &error)) {
    return true;
  }
  std::fprintf(stderr, "uvo-device %s: %s: %s\n", command.name, dir.c_str(), error.c_str());
  return false;
}

}  // namespace uvotool
