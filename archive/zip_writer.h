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
// Entries are queued and written in the order they were added. The calling
// thread reads each file in segments of 1 MB and hands them to a few compressor
// threads; it appends the compressed segments through minizip's raw write as
// they come back, in order. A file of up to 1 MB is deflated whole (level 6, one
// call); a larger one is deflated segment by segment, each segment's stream
// made to continue into the next one on a byte boundary, and the entry closed by
// an empty final block. A segment whose start does not shrink (pictures, music)
// goes into stored blocks of the same deflate stream instead.
// The output depends on the content alone: any number of compressor threads,
// none included, writes the same bytes. Memory stays bounded: segments in
// flight are limited, and no file is held whole past one segment.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace uvo {

struct ZipWriter;
struct ZipWriterCloser {
  // Closes the archive, ignoring the result; entries still queued are dropped.
  void operator()(ZipWriter* writer) const;
};
using ZipWriterPtr = std::unique_ptr<ZipWriter, ZipWriterCloser>;

// The compressor threads an archive uses unless told otherwise: one per core, at
// most four; none on a single core.
std::size_t DefaultZipThreads();

// Creates (replacing) the archive file at a device path, compressing on the
// given number of threads (0: on the calling thread). Empty on failure.
ZipWriterPtr CreateZipArchive(std::u16string_view path, std::size_t threads = DefaultZipThreads());

// Queues a folder entry "name/" with the times and attributes of the device folder
// sourcePath; without one (or when it cannot be found) the entry carries no times.
// 1 queued, 0 when there is no archive. A failed write shows in CloseZipArchive.
int ZipAddFolder(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath = {});

// Reads the device file sourcePath and queues a file entry under name with its
// content, times and attributes; 1 queued. A file that cannot be opened for
// reading (held open, missing, the archive itself) adds nothing: result 0. A read
// that fails midway ends the entry with the bytes read so far (it stays
// consistent with its CRC). A failed write shows in CloseZipArchive.
int ZipAddFile(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath);

// Runs done on this thread once every entry queued before has been written; at
// once when there is no archive.
void ZipAfterEntries(ZipWriter* archive, const std::function<void()>& done);

// Writes every queued entry, waiting for its compression.
void ZipFinishEntries(ZipWriter* archive);

// Writes the queued entries and the central directory and closes the file;
// empties archive. 1 done, 0 when there was no archive or any write failed.
int CloseZipArchive(ZipWriterPtr& archive);

// True when a file of this name is stored rather than deflated.
bool IsStoredName(std::u16string_view name);

// The stop request of a backup being cancelled, which another thread may set
// while an archive is written: the file being read ends at its next buffer
// (complete for the bytes it holds, so the archive stays sound), entries queued
// before it are still written, and the folder archiver adds and counts no
// further entry. Compression is never interrupted. Stays set until cleared.
void SetArchiveStop(bool requested);
bool ArchiveStopRequested();

}  // namespace uvo
