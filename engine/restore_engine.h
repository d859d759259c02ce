// The restore dialog ("IDD_SFX"): confirms, checks the running backup
// executable whole, unpacks it and puts every piece back, then resets the device.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace uvo {

// Posted by the dialog to itself once the user has confirmed.
inline constexpr std::uint32_t MSG_START_RESTORE = 800;
// Sent by the worker to the dialog before the reset when pieces could not be
// put back: the dialog lists them in one box.
inline constexpr std::uint32_t MSG_REPORT_PIECES = 801;

// Controls of "IDD_SFX".
inline constexpr int kRestoreStatusTextId = 1104;
inline constexpr int kRestoreProgressBarId = 1016;
inline constexpr int kRestorePercentLabelId = 1103;

std::intptr_t RestoreProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

// The restore worker's body: unpacks the running backup executable into the
// root folder, runs the put-back steps, waits 500 ms and soft-resets. Returns 0
// (only when the reset is refused).
std::uint32_t RestoreWorker();

}  // namespace uvo
