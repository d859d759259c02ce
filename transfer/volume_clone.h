// Moving whole database volumes: CloneVolume copies every database of a live
// volume into a new volume file, RestoreVolume puts every database of such a
// file back into a live volume. Records are copied whole, property values
// unchanged (identifiers stored in them included); the target gives each
// record its own new identifier. Both return 1 only when every database and
// every record reached the target and every flush and unmount succeeded, 0
// otherwise; they unmount every volume they mounted either way.
#pragma once

#include <string_view>

namespace uvo {

// Mounts the source (existing) and a new target file (replacing one), copies
// every database with its information record, flags word set to 23, and all
// its records; flushes and unmounts target, then source. When the source
// cannot be mounted the target file is left untouched.
int CloneVolume(std::u16string_view sourcePath, std::u16string_view targetPath);

// Mounts the backup and the live volume (both existing); for each backup
// database, opens the live database of that name (creating it from the
// backup's information record when missing), empties it and copies the
// backup's records into it. Live databases the backup lacks are left alone.
int RestoreVolume(std::u16string_view backupPath, std::u16string_view livePath);

// The work of CloneVolume; keepFlags leaves each database's flags word as the
// source reports it (the mail store export).
int CopyVolumeToNewFile(std::u16string_view sourcePath, std::u16string_view targetPath, bool keepFlags);

}  // namespace uvo
