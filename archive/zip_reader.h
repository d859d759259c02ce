// Reads ZIP archives: the zip reader under archive extraction, the whole check
// (archive_check.h) and the host's backup tools. It offers what extraction needs:
// open an archive (also a backup executable's, read in place), set the base
// folder, entry information by index (index -1 gives the count), extract an
// entry below the base folder, close; and, for the check, test an entry's
// headers or its data without writing it.
//
// Where the archive lies: its end record is the one whose comment reaches
// exactly the archive's end (the file's end, or the trailer of a backup
// executable); no candidate or two are damage. In a backup executable with a
// sound trailer the archive must begin exactly where the trailer places the
// payload.
//
// The central directory is read whole when the archive is opened. A field that
// a central or local header gives the ZIP64 way (0xFFFFFFFF, the value in the
// ZIP64 extra field) is taken from there. An entry's local header and data must
// lie before the central directory, whatever its offset and sizes declare.
//
// Extraction never writes outside the base folder, whatever the entry's name,
// and never through a host link or a file met on the way. A file is written
// under a temporary name in its folder and renamed into place once its data has
// passed the checks (its local header agrees with its central entry, the data is
// exactly its declared size, the CRC matches), so a damaged entry or an
// interrupted run leaves the earlier file (or none) behind, never a half-written
// one; no more bytes than declared are ever written. Temporary names are random
// ("~uvo" and 16 hex digits, ".tmp"), and such leftovers of an interrupted run
// are removed from each folder the first time a file is extracted into it. A file
// that cannot be replaced (held open, read-only, in ROM) keeps its content (a
// read-only or ROM file that already holds the entry's data, by size and CRC,
// counts as extracted: a restore run again over its own work), and
// an entry never replaces a file that an earlier entry of the same reader wrote
// (names compared without regard to case, as on the device).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/zip_files.h"
#include "platform/kernel/types.h"

namespace uvo {

struct ZipReader;
struct ZipReaderCloser {
  void operator()(ZipReader* reader) const;
};
using ZipReaderPtr = std::unique_ptr<ZipReader, ZipReaderCloser>;

struct ZipEntryInfo {
  int index = 0;        // the entry's index; for index -1 the number of entries
  std::u16string name;  // cleaned (CleanEntryName), relative to the base folder
  std::string rawName;  // as stored in the archive
  bool folder = false;  // the stored name ends in / or backslash
  std::uint32_t attributes = 0;  // read-only, hidden, system, archive, folder
  ce::FileTime creationTime;     // from "UT" of the central header where present,
  ce::FileTime lastAccessTime;   // otherwise all three are the header's DOS time
  ce::FileTime lastWriteTime;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  int method = 0;  // 0 stored, 8 deflated
};

// Results of extracting or testing one entry.
inline constexpr int kEntryFailed = 0;   // nothing written: no such entry, refused name, cannot write
inline constexpr int kEntryDone = 1;
inline constexpr int kEntryDamaged = 2;  // headers or data damaged (see above); nothing left behind

// Opens the archive at path in the given file system. Empty, with the reason in
// *error when given, when it cannot be opened or holds no archive where it must.
ZipReaderPtr OpenZipArchive(std::u16string_view path, const ZipFileSystem& files = DeviceZipFiles(),
                            std::string* error = nullptr);

// The folder entries are extracted below (default: the root, "\").
int ZipSetBaseFolder(ZipReader* reader, std::u16string_view folder);

// Fills info for entry index (0 ..), or info.index with the number of entries
// for index -1 (0 without a reader). 1 done, 0 when there is no such entry; for
// an entry the end record counts but the central directory does not hold
// readably, ZipLastFailure then says why.
int ZipGetEntryInfo(ZipReader* reader, int index, ZipEntryInfo& info);

// Extracts entry index under name, a path relative to the base folder with / or
// \ between components: a folder entry creates the folder and its parents; a
// file entry creates its parents and the file with the entry's attributes,
// replacing an existing file, and sets its times (from "UT" where present).
// A name that would leave the base folder or names nothing fails.
int ZipExtractEntry(ZipReader* reader, int index, std::u16string_view name);

// Reads entry index through and checks it as extraction does, writing nothing.
int ZipTestEntry(ZipReader* reader, int index);

// Checks entry index without its data: the local header against the central
// entry (name, method, flags, CRC, sizes), a method this reader can unpack.
int ZipTestEntryHeaders(ZipReader* reader, int index);

// From now on the file entries are read and unpacked ahead on a second thread,
// with bounded memory, for ZipExtractEntry and ZipTestEntry called with rising
// indexes; an entry too large to unpack whole, or one asked for out of turn, is
// read as without it. With help, for ZipTestEntry alone: only verdicts are kept,
// entries of any size are checked ahead, and a ZipTestEntry that would wait for
// its entry checks a later one meanwhile. 1 when it runs, 0 without a reader or
// when the archive cannot be opened again.
int ZipReadAhead(ZipReader* reader, bool help);

// The device path that entry name gives below the reader's base folder, as
// ZipExtractEntry writes it; the name itself when it gives none.
std::u16string ZipTargetPath(const ZipReader* reader, std::u16string_view name);

// Why the last ZipExtractEntry or test of this reader did not give kEntryDone,
// or ZipGetEntryInfo gave 0, in words ("its data fails its CRC check"); empty
// after kEntryDone.
const std::string& ZipLastFailure(const ZipReader* reader);

// Closes the reader and empties it. 1 done, 0 without a reader.
int CloseZipReader(ZipReaderPtr& reader);

// An entry name as UTF-16 with its dangerous front removed, repeatedly until
// none applies: a drive prefix (a character and ":"), leading / and \, and
// everything up to and including a "/../" (with either separator).
std::u16string CleanEntryName(std::string_view utf8Name);

}  // namespace uvo
