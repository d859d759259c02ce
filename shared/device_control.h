// Services that act on the whole device: closing the user's applications, the
// shell's taskbar, the keep-awake key and the soft reset. None keeps state; the
// callers hold the taskbar handle and the timer.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

namespace uvo {

inline constexpr std::size_t kProtectedProcessCount = 19;
inline constexpr std::size_t kProcessNameSlot = 17;

// System processes that CloseUserApplications never ends, one name per 17-unit
// slot (zero filled).
extern const char16_t ProtectedProcessNames[kProtectedProcessCount][kProcessNameSlot];

// Asks the kernel for a reboot; returns its result (non-zero for success). On
// success the device resets and the call does not return.
int SoftReset();

// Ends every running process but the protected system processes and this
// program, with exit code 1. Failures are silent.
void CloseUserApplications();

// Disables the shell's taskbar for input and returns it (null when there is none).
ce::WindowHandle DisableTaskbar();
void EnableTaskbar(ce::WindowHandle taskbar);

// One key-up of virtual key 252, which keeps the device from idling.
void SendKeepAwakeKey();

}  // namespace uvo
