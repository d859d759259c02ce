// Writes ZIP archives on the device: the zip writer under the folder archiver.
// It offers exactly what the archiver needs: create an archive (no password),
// add a folder entry, add a file entry from a device file, close.
//
// What every archive holds: names in UTF-8 with the UTF-8 flag (0x800), \ turned
// into /, folder names ending in /; files named *.Z, *.zip, *.zoo, *.arc, *.lzh,
// *.arj, *.gz and *.tgz (any letter case) stored, all other files deflated; the
// last-write time in the header and an extended-timestamp field "UT" (last-write,
// last-access and creation times in the local header, last-write in the central
// header); the read-only, hidden, system, archive and folder bits as the external
// attributes. Files of 4 GiB and more, and entries past 4 GiB, use ZIP64.
//
// Files of up to 1 MB are read whole and deflated in one call (level 6); larger
// ones stream through one zlib deflate state. The buffers of both serve every
// entry of an archive, so adding an entry allocates next to nothing and memory
// stays bounded whatever the file sizes.
#pragma once

#include <memory>
#include <string_view>

namespace uvo {

struct ZipWriter;
struct ZipWriterCloser {
  void operator()(ZipWriter* writer) const;  // closes the archive, ignoring the result
};
using ZipWriterPtr = std::unique_ptr<ZipWriter, ZipWriterCloser>;

// Creates (replacing) the archive file at a device path. Empty on failure.
ZipWriterPtr CreateZipArchive(std::u16string_view path);

// Adds a folder entry "name/" with the times and attributes of the device folder
// sourcePath; without one (or when it cannot be found) the entry carries no times.
// 1 done, 0 when there is no archive or the write failed.
int ZipAddFolder(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath = {});

// Adds a file entry under name with the content, times and attributes of the
// device file sourcePath. A file that cannot be opened for reading (held open,
// missing, the archive itself) adds nothing: result 0. A read that fails midway
// ends the entry with the bytes read so far (it stays consistent with its CRC).
int ZipAddFile(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath);

// Writes the central directory and closes the file; empties archive. 1 done,
// 0 when there was no archive or a write failed.
int CloseZipArchive(ZipWriterPtr& archive);

// True when a file of this name is stored rather than deflated.
bool IsStoredName(std::u16string_view name);

// The stop request of a backup being cancelled, which another thread may set
// while an archive is written: the entry being added ends at its next buffer
// (complete for the bytes it holds, so the archive stays sound) and the folder
// archiver adds and counts no further entry. Stays set until cleared.
void SetArchiveStop(bool requested);
bool ArchiveStopRequested();

}  // namespace uvo
