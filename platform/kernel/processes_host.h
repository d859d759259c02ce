// Host-only: the device's process table as the platform and host tools keep it: this
// program's registration, device processes without a host process, reboots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/processes.h"

namespace ce::host {

// Enters the running host process in the device's process table as the program
// at devicePath (its file then counts as in use), and removes it again when the
// returned registration ends. One registration per process.
class ProcessRegistration {
 public:
  explicit ProcessRegistration(std::u16string_view devicePath);
  ~ProcessRegistration();
  ProcessRegistration(const ProcessRegistration&) = delete;
  ProcessRegistration& operator=(const ProcessRegistration&) = delete;
  std::uint32_t processId() const { return processId_; }

 private:
  std::uint32_t processId_ = 0;
};

// Adds a device process without a host process (the sample device's system
// processes and applications); returns its identifier, 0 on failure. A process
// that startsAtBoot is started again by every soft reset.
std::uint32_t AddDeviceProcess(std::u16string_view exeFile, std::u16string_view devicePath,
                               bool startsAtBoot = false);

// One row of the device's process table.
struct DeviceProcess {
  std::uint32_t processId = 0;
  std::u16string exeFile;
  std::u16string devicePath;
  std::int64_t hostPid = 0;  // 0: a device process without a host process
};

// The process table in order of identifier. Rows of host processes that have
// ended without removing themselves (a crashed program) are dropped first.
// False when the state database cannot be read.
bool ListDeviceProcesses(std::vector<DeviceProcess>& out);

// Whether the host process pid still runs: it exists and has not ended (a
// process ended but not yet waited for by its parent has ended). The process
// table and the window table take a row of an ended host process for gone.
bool HostProcessRuns(std::int64_t pid);

// Forgets every row of the host process pid, which has ended without removing
// them (a crash, or a program ended as a power-off ends it): the process table
// drops it at once, so a later process given the same number is not taken for it.
void ForgetHostProcess(std::int64_t pid);

// What a reboot does to the processes: every host process on the device other
// than the caller is ended, the table is emptied and the boot processes are
// started again, with new identifiers.
bool RestartDeviceProcesses();

}  // namespace ce::host
