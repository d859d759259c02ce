// The start of every program of the device, one path for the system's program,
// the window system's demonstration page and tests alike: attach the device,
// register the process under the program's device path (which sets the module
// file name and keeps the program's file in use), take the program's linked
// resources as its module, start the display, and call the program's entry
// point. Host-only; the program itself only defines WinMain (program_entry.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/kernel/processes_host.h"
#include "platform/ui/program/program_entry.h"
#include "platform/ui/resources.h"

namespace ce::host {

// The device path a program runs as: UVO_PROGRAM when set (uvo-device run names
// a program stored on the device this way), else the device path of its host
// file when that lies inside the attached device's image, else \Windows\ and
// its file name.
std::u16string ProgramDevicePath(const std::filesystem::path& hostProgram);

// One program run on the device. Start attaches the device named by UVO_DEVICE
// or the image holding hostProgram (without either the program runs with no
// device, as the demonstration page does in tests), registers the process and
// starts the display (display.h). The destructor ends the display and the
// registration.
class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // False with a reason when the device or the display cannot be started.
  bool Start(const std::filesystem::path& hostProgram, std::string* error);

 private:
  std::optional<ProcessRegistration> registration_;
  bool displayStarted_ = false;
};

// The process entry of a device program: starts the run for this executable
// and returns WinMain's result as the process's exit status (2 when the run
// cannot start).
int RunProgramMain(const char* programName);

}  // namespace ce::host
