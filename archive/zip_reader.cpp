#include "archive/zip_reader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "archive/zip_times.h"
#include "platform/kernel/device_paths.h"

namespace uvo {

namespace {
constexpr std::size_t kPieceSize = 16384;
constexpr std::uint32_t kFileAttributes =
    ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN | ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE;
constexpr int kTempNameTries = 16;
}  // namespace

// The archive file seen from the archive's first byte on: minizip's table with
// every offset moved past the data in front.
struct ArchiveWindow {
  zlib_filefunc64_def file{};
  std::int64_t prefix = 0;
};

struct ZipReader {
  ArchiveWindow window;  // outlives zip, which calls through it
  unzFile zip = nullptr;
  const ZipFileSystem* files = nullptr;
  std::u16string path;
  std::u16string base = u"\\";
  int count = 0;
  int current = 0;               // the entry minizip stands on
  std::u16string lastFolder;     // the last folder known to exist, to skip re-creating it
  std::uint32_t tempCounter = 0;
  std::vector<std::byte> piece = std::vector<std::byte>(kPieceSize);
  std::vector<char> nameBuffer = std::vector<char>(65536);
  std::vector<std::byte> extraBuffer = std::vector<std::byte>(65536);
};

void ZipReaderCloser::operator()(ZipReader* reader) const {
  if (reader->zip) unzClose(reader->zip);
  delete reader;
}

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Moves minizip onto entry index; forward steps are cheap, going back rewinds.
bool GoTo(ZipReader& reader, int index) {
  if (index < 0 || index >= reader.count) return false;
  if (index < reader.current) {
    if (unzGoToFirstFile(reader.zip) != UNZ_OK) return false;
    reader.current = 0;
  }
  while (reader.current < index) {
    if (unzGoToNextFile(reader.zip) != UNZ_OK) {
      reader.current = reader.count;  // the directory ends early: no entry past here
      return false;
    }
    ++reader.current;
  }
  return true;
}

bool ReadCurrentInfo(ZipReader& reader, int index, ZipEntryInfo& info) {
  unz_file_info64 raw{};
  if (unzGetCurrentFileInfo64(reader.zip, &raw, reader.nameBuffer.data(), static_cast<uLong>(reader.nameBuffer.size()),
                              reader.extraBuffer.data(), static_cast<uLong>(reader.extraBuffer.size()), nullptr,
                              0) != UNZ_OK)
    return false;
  info.index = index;
  info.rawName.assign(reader.nameBuffer.data(), std::min<std::size_t>(raw.size_filename, reader.nameBuffer.size()));
  info.name = CleanEntryName(info.rawName);
  info.folder = !info.rawName.empty() && IsSeparator(static_cast<char16_t>(info.rawName.back()));
  info.attributes = static_cast<std::uint32_t>(raw.external_fa & (kFileAttributes | ce::FILE_ATTRIBUTE_DIRECTORY));
  const UtTimes ut = ParseUtTimes(std::span(reader.extraBuffer.data(),
                                            std::min<std::size_t>(raw.size_file_extra, reader.extraBuffer.size())));
  info.lastWriteTime = ut.lastWrite.value_or(FileTimeFromDosTime(static_cast<std::uint32_t>(raw.dosDate)));
  info.lastAccessTime = ut.lastAccess.value_or(info.lastWriteTime);
  info.creationTime = ut.creation.value_or(info.lastWriteTime);
  info.compressedSize = raw.compressed_size;
  info.size = raw.uncompressed_size;
  info.crc = static_cast<std::uint32_t>(raw.crc);
  info.method = static_cast<int>(raw.compression_method);
  return true;
}

// The path below the base folder that name gives, components joined by \.
// Empty components and "." are dropped; a ".." or a name with nothing left
// gives no path.
bool TargetPath(const ZipReader& reader, std::u16string_view name, std::u16string& path) {
  path = reader.base;
  bool any = false;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::u16string_view part = name.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") return false;
    if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
    path.append(part);
    any = true;
  }
  return any;
}

// Creates every folder of path, the base folder's own parents excepted.
bool CreateFolders(ZipReader& reader, std::u16string_view folder) {
  if (folder == reader.lastFolder) return true;
  for (std::size_t at = reader.base.size(); at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != u'\\') continue;
    std::u16string_view prefix = folder.substr(0, at);
    if (prefix.size() <= 1) continue;
    if (!reader.files->createFolder(prefix)) return false;
  }
  reader.lastFolder = folder;
  return true;
}

std::u16string_view ParentOf(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Reads the open entry through, passing each piece to sink; kEntryDone when the
// data is whole and passes its CRC, kEntryDamaged otherwise, kEntryFailed when
// sink refuses a piece.
template <class Sink>
int ReadCurrentData(ZipReader& reader, std::uint64_t expectedSize, Sink&& sink) {
  std::uint64_t total = 0;
  int result = kEntryDone;
  for (;;) {
    int got = unzReadCurrentFile(reader.zip, reader.piece.data(), static_cast<unsigned>(reader.piece.size()));
    if (got < 0) {
      result = kEntryDamaged;
      break;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (!sink(std::span<const std::byte>(reader.piece.data(), static_cast<std::size_t>(got)))) {
      result = kEntryFailed;
      break;
    }
  }
  const int closed = unzCloseCurrentFile(reader.zip);
  if (result == kEntryDone && (closed != UNZ_OK || total != expectedSize)) result = kEntryDamaged;
  return result;
}

UtTimes LocalTimes(ZipReader& reader) {
  int size = unzGetLocalExtrafield(reader.zip, reader.extraBuffer.data(), static_cast<unsigned>(reader.extraBuffer.size()));
  if (size <= 0) return {};
  return ParseUtTimes(std::span(reader.extraBuffer.data(), static_cast<std::size_t>(size)));
}

int ExtractFile(ZipReader& reader, const ZipEntryInfo& info, const std::u16string& target) {
  const ZipFileSystem& files = *reader.files;
  const std::uint32_t existing = files.getAttributes(target);
  if (existing != ce::INVALID_FILE_ATTRIBUTES &&
      ((existing & ce::FILE_ATTRIBUTE_DIRECTORY) || !files.canWrite(target)))
    return kEntryFailed;
  const std::u16string_view folder = ParentOf(target);
  if (!CreateFolders(reader, folder)) return kEntryFailed;
  if (unzOpenCurrentFile(reader.zip) != UNZ_OK) return kEntryDamaged;
  const UtTimes local = LocalTimes(reader);

  std::u16string temp;
  ZipOutFile out = kNoOutFile;
  for (int i = 0; i < kTempNameTries && out == kNoOutFile; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "~uvo%08X.tmp", static_cast<unsigned>(reader.tempCounter++));
    temp.assign(folder);
    if (temp.back() != u'\\') temp.push_back(u'\\');
    for (const char* c = name; *c; ++c) temp.push_back(static_cast<char16_t>(*c));
    out = files.createNewFile(temp, info.attributes & kFileAttributes & ~ce::FILE_ATTRIBUTE_READONLY);
  }
  if (out == kNoOutFile) {
    unzCloseCurrentFile(reader.zip);
    return kEntryFailed;
  }
  int result = ReadCurrentData(reader, info.size, [&](std::span<const std::byte> bytes) {
    return files.writeFile(out, bytes);
  });
  if (!files.closeFile(out) && result == kEntryDone) result = kEntryFailed;
  if (result == kEntryDone) {
    const ce::FileTime write = local.lastWrite.value_or(info.lastWriteTime);
    files.setTimes(temp, local.creation.value_or(info.creationTime), local.lastAccess.value_or(info.lastAccessTime),
                   write);
    if (!files.replaceFile(temp, target)) result = kEntryFailed;
  }
  if (result != kEntryDone) {
    files.deleteFile(temp);
    return result;
  }
  if (info.attributes & ce::FILE_ATTRIBUTE_READONLY) files.setAttributes(target, info.attributes & kFileAttributes);
  return kEntryDone;
}

std::uint64_t Get64(const unsigned char* at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

bool ReadAt(const zlib_filefunc64_def& io, voidpf stream, std::int64_t offset, unsigned char* buffer,
            std::size_t size) {
  return offset >= 0 && io.zseek64_file(io.opaque, stream, static_cast<ZPOS64_T>(offset), ZLIB_FILEFUNC_SEEK_SET) == 0 &&
         io.zread_file(io.opaque, stream, buffer, static_cast<uLong>(size)) == size;
}

// Finds the end record the way minizip does (the last signature in the file's
// tail) and checks what minizip does not: that the record and its comment lie
// wholly inside the file. For a ZIP64 archive with data in front (a large
// backup executable) it also gives that data's size in *prefix, which minizip
// works out for plain archives only. False when there is no whole end record.
bool LocateArchive(const zlib_filefunc64_def& io, const std::u16string& path, std::int64_t* prefix) {
  constexpr std::int64_t kRecord = 22, kTail = kRecord + 0xffff, kLocator = 20, kRecord64 = 56;
  *prefix = 0;
  voidpf stream = io.zopen64_file(io.opaque, &path, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (!stream) return false;
  bool whole = false;
  if (io.zseek64_file(io.opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) == 0) {
    const auto size = static_cast<std::int64_t>(io.ztell64_file(io.opaque, stream));
    const std::int64_t start = std::max<std::int64_t>(0, size - kTail);
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - start));
    if (ReadAt(io, stream, start, tail.data(), tail.size())) {
      for (std::size_t at = tail.size() >= 4 ? tail.size() - 3 : 0; at-- > 0;) {
        if (tail[at] != 'P' || tail[at + 1] != 'K' || tail[at + 2] != 5 || tail[at + 3] != 6) continue;
        const std::size_t comment = at + kRecord <= tail.size() ? (tail[at + 20] | (tail[at + 21] << 8)) : tail.size();
        whole = at + kRecord + comment <= tail.size();
        const std::int64_t end = start + static_cast<std::int64_t>(at);
        unsigned char zip64[kRecord64 + kLocator];
        if (whole && ReadAt(io, stream, end - kLocator - kRecord64, zip64, sizeof zip64) &&
            std::memcmp(zip64, "PK\6\6", 4) == 0 && std::memcmp(zip64 + kRecord64, "PK\6\7", 4) == 0) {
          const std::uint64_t stated = Get64(zip64 + kRecord64 + 8);
          const std::int64_t actual = end - kLocator - kRecord64;
          if (stated <= static_cast<std::uint64_t>(actual)) *prefix = actual - static_cast<std::int64_t>(stated);
        }
        break;
      }
    }
  }
  io.zclose_file(io.opaque, stream);
  return whole;
}

ArchiveWindow& Window(voidpf opaque) { return *static_cast<ArchiveWindow*>(opaque); }

voidpf ZCALLBACK WindowOpen(voidpf opaque, const void* name, int mode) {
  ArchiveWindow& w = Window(opaque);
  voidpf stream = w.file.zopen64_file(w.file.opaque, name, mode);
  if (stream) w.file.zseek64_file(w.file.opaque, stream, static_cast<ZPOS64_T>(w.prefix), ZLIB_FILEFUNC_SEEK_SET);
  return stream;
}
uLong ZCALLBACK WindowRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
  return Window(opaque).file.zread_file(Window(opaque).file.opaque, stream, buf, size);
}
uLong ZCALLBACK WindowWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK WindowTell(voidpf opaque, voidpf stream) {
  ArchiveWindow& w = Window(opaque);
  return w.file.ztell64_file(w.file.opaque, stream) - static_cast<ZPOS64_T>(w.prefix);
}
long ZCALLBACK WindowSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveWindow& w = Window(opaque);
  if (origin == ZLIB_FILEFUNC_SEEK_SET) offset += static_cast<ZPOS64_T>(w.prefix);
  return w.file.zseek64_file(w.file.opaque, stream, offset, origin);
}
int ZCALLBACK WindowClose(voidpf opaque, voidpf stream) {
  return Window(opaque).file.zclose_file(Window(opaque).file.opaque, stream);
}
int ZCALLBACK WindowError(voidpf opaque, voidpf stream) {
  return Window(opaque).file.zerror_file(Window(opaque).file.opaque, stream);
}

}  // namespace

std::u16string CleanEntryName(std::string_view utf8Name) {
  std::u16string name = ce::FromUtf8(utf8Name);
  static constexpr std::u16string_view kUpSequences[] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
  for (bool changed = true; changed;) {
    changed = false;
    if (name.size() >= 2 && name[1] == u':') {
      name.erase(0, 2);
      changed = true;
    }
    std::size_t lead = 0;
    while (lead < name.size() && IsSeparator(name[lead])) ++lead;
    if (lead) {
      name.erase(0, lead);
      changed = true;
    }
    std::size_t cut = std::u16string::npos;
    for (std::u16string_view up : kUpSequences) {
      std::size_t at = name.find(up);
      if (at != std::u16string::npos && (cut == std::u16string::npos || at + up.size() > cut)) cut = at + up.size();
    }
    if (cut != std::u16string::npos) {
      name.erase(0, cut);
      changed = true;
    }
  }
  return name;
}

ZipReaderPtr OpenZipArchive(std::u16string_view path, const ZipFileSystem& files) {
  ZipReaderPtr reader(new ZipReader);
  reader->files = &files;
  reader->path = path;
  files.fillArchiveIo(&reader->window.file);
  if (!LocateArchive(reader->window.file, reader->path, &reader->window.prefix)) return nullptr;
  zlib_filefunc64_def io = reader->window.file;
  if (reader->window.prefix > 0) {
    io = {WindowOpen, WindowRead, WindowWrite, WindowTell, WindowSeek, WindowClose, WindowError, &reader->window};
  }
  reader->zip = unzOpen2_64(&reader->path, &io);
  if (!reader->zip) return nullptr;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(reader->zip, &global) != UNZ_OK || global.number_entry > 0x7fffffff) return nullptr;
  reader->count = static_cast<int>(global.number_entry);
  return reader;
}

int ZipSetBaseFolder(ZipReader* reader, std::u16string_view folder) {
  if (!reader) return 0;
  reader->base = folder.empty() ? u"\\" : folder;
  reader->lastFolder.clear();
  return 1;
}

int ZipGetEntryInfo(ZipReader* reader, int index, ZipEntryInfo& info) {
  if (index == -1) {
    info = {};
    info.index = reader ? reader->count : 0;
    return 1;
  }
  if (!reader || !GoTo(*reader, index)) return 0;
  return ReadCurrentInfo(*reader, index, info) ? 1 : 0;
}

int ZipExtractEntry(ZipReader* reader, int index, std::u16string_view name) {
  ZipEntryInfo info;
  if (!reader || !GoTo(*reader, index) || !ReadCurrentInfo(*reader, index, info)) return kEntryFailed;
  std::u16string target;
  if (!TargetPath(*reader, name, target)) return kEntryFailed;
  if (info.folder) return CreateFolders(*reader, target) ? kEntryDone : kEntryFailed;
  return ExtractFile(*reader, info, target);
}

int ZipTestEntry(ZipReader* reader, int index) {
  ZipEntryInfo info;
  if (!reader || !GoTo(*reader, index) || !ReadCurrentInfo(*reader, index, info)) return kEntryFailed;
  if (unzOpenCurrentFile(reader->zip) != UNZ_OK) return kEntryDamaged;
  return ReadCurrentData(*reader, info.size, [](std::span<const std::byte>) { return true; });
}

int CloseZipReader(ZipReaderPtr& reader) {
  if (!reader) return 0;
  reader.reset();
  return 1;
}

}  // namespace uvo
