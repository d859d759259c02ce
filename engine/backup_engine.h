// The backup progress dialog ("IDD_PROCESS"): gathers the pieces, zips them on a worker thread and writes the backup executable.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"
#include "resources/resource.h"

namespace uvo {

// Engine messages and commands of the progress dialog.
inline constexpr std::uint32_t MSG_START_BACKUP = 700;
inline constexpr std::uint16_t CMD_ARCHIVE_DONE = 1025;
inline constexpr std::uint16_t kBackupCancelCommand = IDC_BACKUP_CANCEL;
inline constexpr std::uintptr_t kKeepAwakeTimer = 1;
inline constexpr std::uint32_t kKeepAwakePeriod = 8000;

// Controls of "IDD_PROCESS".
inline constexpr int kProgressBarId = IDC_BACKUP_PROGRESS;
inline constexpr int kStatusTextId = IDC_BACKUP_STATUS;
inline constexpr int kPercentLabelId = IDC_BACKUP_PERCENT;
inline constexpr int kHeadingId = IDC_BACKUP_HEADING;
inline constexpr int kTargetPathId = IDC_BACKUP_TARGET;

// Exit status of an unattended run whose backup file could not be written whole.
inline constexpr int kBackupFailedExitCode = 1;
// Exit status of an unattended run whose backup file was written without some
// of its pieces. A run that then resets the device leaves it in the device's
// reset log.
inline constexpr int kBackupPartialExitCode = 5;

// The folder that is zipped and the temporary ZIP file of the running backup.
extern std::u16string ArchiveRoot;
extern std::u16string ArchivePath;

std::intptr_t BackupProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

// The zip worker's body: packs ArchiveRoot into ArchivePath and hands the
// finishing phase to the dialog. Returns 0.
std::uint32_t ZipWorker();

}  // namespace uvo
