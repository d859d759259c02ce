// The gathering phase of a backup and its clean-up: the staging folder and the
// files each mode writes (volume copies and clones, the mail store, the
// registry, the message archive), the archive root each mode packs, and the
// next day's launch of a scheduled run.
//
//   modes 1, 3   \UVO_backup_temp\mxip_initdb.vol, pim.vol, ReplStor.vol and
//                \EmailBackup.vol, \notifyBackup.vol, \systemBackup.vol,
//                \langBackup.vol, \RegBackUp.reg; the root folder is packed
//   mode 2       the chosen pieces in \UVO_backup_temp, which is packed, or with
//                My Documents ticked in \My Documents, which is packed
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace uvo {

inline constexpr char16_t kStagingFolder[] = u"\\UVO_backup_temp";

// Deletes every file of folder and of its subfolders, leaving the folders: an
// entry whose attributes are exactly 16 (a plain folder) is descended into,
// every other entry is deleted as a file. Failures are ignored.
void DeleteTreeFiles(std::u16string_view folder);

// Copies source to destination, replacing it: 1 when copied, 0 when not (the
// destination is then as it was).
int CopyVolumeFile(std::u16string_view source, std::u16string_view destination);

// Writes the pieces of backupMode (with the categories of a custom backup) and
// returns the archive root. afterStep is called with the progress position
// after the full backup's copy of \mxip_initdb.vol (2) and clone of
// \ReplStorVol (4). A piece that cannot be written is left out and the others
// are still gathered: whatever its step left at its path is deleted, so that
// the archive never carries part of it (or an older one), and its file name
// is added to leftOut.
std::u16string GatherPieces(std::int32_t backupMode, void (*afterStep)(int position),
                            std::vector<std::u16string>& leftOut);

// The pieces a full or scheduled backup writes into the root folder, in the
// order they are deleted (the registry file by a name without a folder, which
// resolves in the root folder).
inline constexpr std::u16string_view kRootPieces[] = {u"\\EmailBackup.vol", u"\\notifyBackup.vol",
                                                      u"\\systemBackup.vol", u"\\langBackup.vol", u"RegBackUp.reg"};

// Deletes the files of the staging folder, then the folder.
void RemoveStagingFolder();

}  // namespace uvo
