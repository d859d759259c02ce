// Requests that act on the whole device: the kernel I/O control (soft reset) and
// synthesised key events.
#pragma once

#include <cstddef>
#include <cstdint>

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
