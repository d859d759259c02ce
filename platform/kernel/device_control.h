// Requests that act on the whole device: the kernel I/O control (soft reset) and
// synthesised key events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ce {

inline constexpr std::uint32_t IOCTL_HAL_REBOOT = 0x0101003C;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 2;

// IOCTL_HAL_REBOOT soft-resets the device: the reset is recorded, the reset
// actions run (a pending registry replacement is applied), every program on the
// device ends, the process table is cleared and the device's boot processes start
// again, and this program's host process ends with kDeviceResetExitStatus.
// Other codes fail with last error 50.
bool KernelIoControl(std::uint32_t code, const void* in, std::size_t inSize, void* out, std::size_t outSize,
                     std::size_t* returned);

// Records one key event in the device's key-event log.
void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags, std::uintptr_t extraInfo);

}  // namespace ce

namespace ce::host {

inline constexpr int kDeviceResetExitStatus = 86;

// Work done at every soft reset before the process table is cleared, in order of
// registration (the registry applies a pending hive replacement here).
void AddSoftResetAction(std::function<void()> action);
// The same reset from a host tool (uvo-device reset): all but ending the process.
// False when the device's state could not be updated.
bool PerformSoftReset();

// One entry of the soft-reset log: the device's local time ("2006-05-14 09:05:00")
// and the program that asked (its device path; empty for a host tool).
struct SoftResetRecord {
  std::string time;
  std::u16string program;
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
