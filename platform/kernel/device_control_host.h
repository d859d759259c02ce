// Host-only: soft resets and the device's reset and key-event logs, for the platform
// and host tools.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/device_control.h"

namespace ce::host {

inline constexpr int kDeviceResetExitStatus = 86;

// Work done at every soft reset before the process table is cleared, in order of
// registration (the registry applies a pending hive replacement here).
void AddSoftResetAction(std::function<void()> action);
// The same reset from a host tool (uvo-device reset): all but ending the process.
// False when the device's state could not be updated.
bool PerformSoftReset();

// The exit code of the quit request this program posted last. A run that a
// soft reset ends never returns it; the reset log keeps it instead.
void NoteQuitExitCode(int exitCode);

// One entry of the soft-reset log: the device's local time ("2006-05-14 09:05:00"),
// the program that asked (its device path; empty for a host tool) and the exit
// code of the quit request that program had posted before, if any.
struct SoftResetRecord {
  std::string time;
  std::u16string program;
  std::optional<int> quitExitCode;
};
bool ListSoftResets(std::vector<SoftResetRecord>& out);  // oldest first

// One entry of the key-event log, as keybd_event received it.
struct KeyEventRecord {
  std::uint8_t virtualKey = 0;
  std::uint8_t scanCode = 0;
  std::uint32_t flags = 0;
  std::uintptr_t extraInfo = 0;
  std::string time;
  std::uint32_t processId = 0;
};
bool ListKeyEvents(std::vector<KeyEventRecord>& out);  // oldest first

}  // namespace ce::host
