// The whole check of an archive or a backup executable, before anything is
// written from it: the restore runs it on its own file before it changes the
// device, and uvo-device's verify and extract run it on host files. One
// function, so that every one of them calls the same things damage.
//
// Checked: the trailer (when the file ends with the backup signature, or bytes
// follow a program at its start: a backup that lost its trailer) and that
// the archive lies exactly where the trailer places the payload; a single end
// record reaching the archive's end; the central directory; for every entry its
// local header against its central entry, a usable name (one that stays below
// the folder it is extracted into) and no other entry of the same name, letter
// case aside (the device ignores case); with ArchiveCheckDepth::Data also every
// entry's data (exactly its declared size, its CRC). The files' names and
// declared sizes are kept for the room check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/backup_file.h"
#include "archive/zip_files.h"

namespace uvo {

enum class ArchiveCheckDepth { Headers, Data };

// One finding: entry is the entry's index, or -1 for the archive as a whole
// (then nothing of it may be extracted).
struct ArchiveFinding {
  int entry = -1;
  std::string name;  // the entry's stored name; empty for the archive
  std::string text;  // what is wrong, in words
};

// A file entry with a usable name: the path it gives below the folder it is
// extracted into (\ between parts, letter case folded) and its declared size.
struct ArchiveFile {
  std::u16string key;
  std::uint64_t size = 0;
};

struct ArchiveCheck {
  bool backupSignature = false;          // the file ends with "!faSig!"
  std::optional<BackupTrailer> trailer;  // the trailer, when it is sound
  bool program = false;                  // the file starts with a program
  bool archive = false;                  // a ZIP archive lies where it must
  int entries = 0;
  std::uint64_t totalSize = 0;           // declared sizes of all entries; UINT64_MAX when they wrap
  std::vector<ArchiveFile> files;
  std::vector<ArchiveFinding> damage;    // empty when sound

  bool Sound() const { return damage.empty(); }
  // No finding about the archive as a whole: its entries may be extracted one by one.
  bool ArchiveSound() const;
  // A backup executable that may be restored: a trailer, and nothing damaged.
  bool SoundBackup() const { return backupSignature && trailer && Sound(); }
};

// Called after each entry checked, with the entries done and their count.
using CheckProgress = std::function<void(int done, int total)>;

// Checks the file at path in the given file system; never writes.
ArchiveCheck CheckArchive(std::u16string_view path, ArchiveCheckDepth depth,
                          const ZipFileSystem& files = DeviceZipFiles(), const CheckProgress& afterEntry = {});

// The restore's check of its own file: CheckArchive with the data, true when the
// file is a sound backup executable. Each finding as one line in *damage.
bool CheckBackupExecutable(std::u16string_view path, std::vector<std::string>* damage = nullptr);

// Whether bytes fit into the free space below folder.
bool HasRoomFor(std::uint64_t bytes, std::u16string_view folder, const ZipFileSystem& files = DeviceZipFiles());

// The room extracting the checked archive below folder takes at its peak: what
// each file adds to the file it replaces (all of it when new), and the largest
// file once more, as its temporary copy lies beside the file it replaces until
// the rename. Most of a restore replaces files of about their own size.
std::uint64_t RoomNeeded(const ArchiveCheck& check, std::u16string_view folder,
                         const ZipFileSystem& files = DeviceZipFiles());

// One line for a finding: "NAME: TEXT", or TEXT alone for the archive.
std::string DescribeFinding(const ArchiveFinding& finding);

}  // namespace uvo
