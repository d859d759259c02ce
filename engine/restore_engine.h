// The restore dialog ("IDD_SFX"): confirms, checks the running backup
// executable whole, unpacks it and puts every piece back, then resets the device.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/dialog.h"

namespace uvo {

// Posted by the dialog to itself once the user has confirmed.
inline constexpr std::uint32_t MSG_START_RESTORE = 800;
// Sent by the worker to the dialog before the reset when pieces could not be
// put back: the dialog lists them in one box.
inline constexpr std::uint32_t MSG_REPORT_PIECES = 801;
// Sent by the worker as it starts: the dialog prepares the restore (the marker,
// the applications closed, the identifier table) before anything is unpacked.
inline constexpr std::uint32_t MSG_PREPARE_RESTORE = 802;
// Sent by the worker once the restore has done its work, before the reset;
// the answer 1 means a close was asked for meanwhile and the run ends without it.
inline constexpr std::uint32_t MSG_RESTORE_FINISHED = 803;
// Sent by the worker when the kernel refused the reset: the dialog says the
// device must be restarted and the run ends.
inline constexpr std::uint32_t MSG_RESET_REFUSED = 804;

// The first line of the box that refuses a damaged backup; a line per finding follows.
inline constexpr std::u16string_view kDamagedBackupText =
    u"This backup is damaged and cannot be restored. Nothing on the device was changed.";

// Controls of "IDD_SFX".
inline constexpr int kRestoreStatusTextId = 1104;
inline constexpr int kRestoreProgressBarId = 1016;
inline constexpr int kRestorePercentLabelId = 1103;

std::intptr_t RestoreProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

// The restore worker's body: has the dialog prepare the restore, unpacks the
// running backup executable into the root folder, runs the put-back steps,
// waits 500 ms and soft-resets. Returns 0 (only when the reset is refused or a
// close ended the run first).
std::uint32_t RestoreWorker();

}  // namespace uvo
