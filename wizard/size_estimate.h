// The summary page's two figures: roughly how large the backup will be (a walk
// that adds up the files the backup takes) and how much room is left where the
// backup file goes. Both run on the user-interface thread, inside the summary
// page's procedure.
//
// Sizes and free space are full 64-bit counts, so 4 GiB and more show right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace uvo {

// Every estimate starts from this many bytes: the program file and the
// archive's own overhead.
inline constexpr std::uint64_t kEstimateStart = 300000;

// The running sum of the estimate.
extern std::uint64_t EstimatedBytes;
// Control 1024 of the open summary page; ShowEstimate writes to it.
extern ce::WindowHandle EstimateLabel;

// What free-space control shows when the target's free space cannot be read
// (the folder is missing, or the volume does not answer).
inline constexpr char16_t kFreeSpaceUnknown[] = u"Not available";

// Restarts EstimatedBytes at kEstimateStart and shows the estimate of the
// backup BackupMode and Categories describe in control 1024 of page: a full
// backup walks the whole file system; a custom backup shows the fixed figures
// of PIM data ("347.5K"), the registry ("403.2K") and both ("812.4K"), or the
// sum of the Messaging and My Documents folders, the last rule that applies
// winning. Other modes show nothing.
void RunEstimate(ce::WindowHandle page);

// Adds the size of every file below folder to EstimatedBytes, leaving out
// storage cards (folders whose object identifier is in StorageCardIds) and ROM
// files. A folder that cannot be listed adds nothing.
void AddFolderSize(std::u16string_view folder);

// Sets EstimateLabel's text to EstimateText(EstimatedBytes), unless that is empty.
void ShowEstimate();

// Sets control's text to the free space of the volume that holds TargetFolder,
// or to kFreeSpaceUnknown when that cannot be read.
void ShowFreeSpace(ce::WindowHandle control);

// "12.34 MB " from 1 MiB up, "292.97 KB " from 1 KiB up (two decimals in binary
// units, a space behind), empty below 1024 bytes.
std::u16string EstimateText(std::uint64_t bytes);

// "512 B" below 1024 bytes; "337.58 KB (345,678 B)" below 1 MiB; "11.77 MB
// (12,345,678 B)" from 1 MiB up: two decimals in binary units, then the byte
// count in decimal groups of three, the leading group unpadded (so 1000005
// bytes read "976.57 KB (1000,005 B)").
std::u16string FreeSpaceText(std::uint64_t bytes);

}  // namespace uvo
