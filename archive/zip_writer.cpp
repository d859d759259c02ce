#include "archive/zip_writer.h"

#include <libdeflate.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip_files.h"
#include "archive/zip_times.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"

namespace uvo {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
// Files up to this size are read whole and deflated in one call, about twice as
// fast as zlib's streaming at the same level; larger ones are streamed.
constexpr std::size_t kWholeEntryLimit = 1024 * 1024;
constexpr int kDeflateLevel = 6;  // zlib's default level
constexpr uLong kMadeByFat = 0;      // version made by: MS-DOS / FAT attributes
constexpr uLong kUtf8Names = 0x800;  // general-purpose flag: names are UTF-8
std::atomic<bool> stop_requested{false};
constexpr std::uint32_t kKeptAttributes = ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN |
                                          ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE |
                                          ce::FILE_ATTRIBUTE_DIRECTORY;
}  // namespace

struct ZipWriter {
  zipFile zip = nullptr;
  std::u16string path;
  std::uint64_t entries = 0;
  std::string name;  // the entry name being added, UTF-8
  z_stream deflater{};
  bool deflaterReady = false;
  std::vector<Bytef> in = std::vector<Bytef>(kBufferSize);
  std::vector<Bytef> out = std::vector<Bytef>(kBufferSize);
  // For entries deflated whole; allocated with the first such entry.
  struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
  };
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  std::vector<std::byte> whole;     // the file, and one byte more to see that it grew
  std::vector<std::byte> deflated;  // room for the deflated bytes of kWholeEntryLimit

  ~ZipWriter() {
    if (deflaterReady) deflateEnd(&deflater);
  }
};

void ZipWriterCloser::operator()(ZipWriter* writer) const {
  if (writer->zip) zipClose(writer->zip, nullptr);
  delete writer;
}

namespace {

// name as UTF-8 with / between components, folders ending in /.
void SetEntryName(ZipWriter& archive, std::u16string_view name, bool folder) {
  archive.name = ce::ToUtf8(name);
  for (char& c : archive.name) {
    if (c == '\\') c = '/';
  }
  if (folder && (archive.name.empty() || archive.name.back() != '/')) archive.name.push_back('/');
}

// Opens the entry archive.name with the header fields of the object described by
// data; without times (a folder whose own is unknown) the entry gets no "UT" field
// and the earliest DOS date, rather than times that were never the folder's.
bool OpenEntry(ZipWriter& archive, const ce::FindData& data, bool deflated, bool raw, bool withTimes = true) {
  zip_fileinfo info{};
  info.dosDate = DosTimeFromFileTime(data.lastWriteTime);
  info.external_fa = data.attributes & kKeptAttributes;
  const UtField local = MakeUtField(data.lastWriteTime, data.lastAccessTime, data.creationTime, true);
  const UtField central = MakeUtField(data.lastWriteTime, data.lastAccessTime, data.creationTime, false);
  const uInt localSize = withTimes ? static_cast<uInt>(local.size) : 0;
  const uInt centralSize = withTimes ? static_cast<uInt>(central.size) : 0;
  const int zip64 = data.size >= 0xffffffffull ? 1 : 0;
  return zipOpenNewFileInZip4_64(archive.zip, archive.name.c_str(), &info, withTimes ? local.bytes.data() : nullptr,
                                 localSize, withTimes ? central.bytes.data() : nullptr, centralSize, nullptr,
                                 deflated ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, 8,
                                 Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByFat, kUtf8Names, zip64) == ZIP_OK;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && ce::CompareNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

// Reads the source into the open entry, storing it as it is.
bool CopyStored(ZipWriter& archive, ce::FileHandle source) {
  for (;;) {
    std::size_t got = 0;
    if (ArchiveStopRequested()) return true;
    if (!ce::ReadFile(source, std::as_writable_bytes(std::span(archive.in)), &got) || got == 0) return true;
    if (zipWriteInFileInZip(archive.zip, archive.in.data(), static_cast<unsigned>(got)) != ZIP_OK) return false;
  }
}

// Deflates the source with the archive's own deflate state into the raw entry;
// gives the uncompressed size and CRC for closing it.
bool CopyDeflated(ZipWriter& archive, ce::FileHandle source, std::uint64_t& size, uLong& crc) {
  if (!archive.deflaterReady) {
    if (deflateInit2(&archive.deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return false;
    archive.deflaterReady = true;
  } else {
    deflateReset(&archive.deflater);
  }
  z_stream& z = archive.deflater;
  size = 0;
  crc = crc32(0, nullptr, 0);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    std::size_t got = 0;
    if (ArchiveStopRequested() || !ce::ReadFile(source, std::as_writable_bytes(std::span(archive.in)), &got)) got = 0;
    if (got == 0) flush = Z_FINISH;
    crc = crc32(crc, archive.in.data(), static_cast<uInt>(got));
    size += got;
    z.next_in = archive.in.data();
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = archive.out.data();
      z.avail_out = static_cast<uInt>(archive.out.size());
      deflate(&z, flush);
      const auto produced = static_cast<unsigned>(archive.out.size() - z.avail_out);
      if (produced && zipWriteInFileInZip(archive.zip, archive.out.data(), produced) != ZIP_OK) return false;
    } while (z.avail_out == 0);
  }
  return true;
}

enum class WholeEntry { kWritten, kFailed, kTooLarge };

// Reads the source whole and deflates it in one call into the raw entry; gives
// the uncompressed size and CRC for closing it. A source that has grown past
// kWholeEntryLimit since it was looked at is rewound and left to CopyDeflated.
WholeEntry CopyDeflatedWhole(ZipWriter& archive, ce::FileHandle source, std::uint64_t& size, uLong& crc) {
  if (!archive.compressor) {
    archive.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!archive.compressor) return WholeEntry::kFailed;
    archive.whole.resize(kWholeEntryLimit + 1);
    archive.deflated.resize(libdeflate_deflate_compress_bound(archive.compressor.get(), kWholeEntryLimit));
  }
  std::size_t length = 0;
  for (;;) {
    std::size_t got = 0;
    // Read in buffer-sized pieces, so that a stop request ends the entry as in CopyDeflated.
    const auto piece = std::span(archive.whole).subspan(length, std::min(kBufferSize, archive.whole.size() - length));
    if (ArchiveStopRequested() || !ce::ReadFile(source, piece, &got) || got == 0) break;
    length += got;
    if (length > kWholeEntryLimit) {
      return ce::SetFilePointer(source, 0, ce::SeekOrigin::Begin, nullptr) ? WholeEntry::kTooLarge
                                                                            : WholeEntry::kFailed;
    }
  }
  size = length;
  crc = libdeflate_crc32(0, archive.whole.data(), length);
  const std::size_t produced = libdeflate_deflate_compress(archive.compressor.get(), archive.whole.data(), length,
                                                           archive.deflated.data(), archive.deflated.size());
  if (produced == 0) return WholeEntry::kFailed;
  return zipWriteInFileInZip(archive.zip, archive.deflated.data(), static_cast<unsigned>(produced)) == ZIP_OK
             ? WholeEntry::kWritten
             : WholeEntry::kFailed;
}

void Put(std::byte*& at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *at++ = static_cast<std::byte>(value >> (8 * i));
}

// minizip writes ZIP64 end records only for archives past 4 GiB; with 65535
// entries or more the plain end record cannot hold the count, so the ZIP64
// record and its locator are put in front of the end record here.
bool AddZip64EndRecords(const std::u16string& path, std::uint64_t entries) {
  constexpr std::int64_t kEndRecord = 22;
  ce::StreamHandle stream = ce::OpenStream(path, "r+b");
  if (!stream) return false;
  std::array<std::byte, kEndRecord> end{};
  bool ok = ce::SeekStream(stream, -kEndRecord, ce::SeekOrigin::End);
  const std::int64_t endAt = ce::TellStream(stream);
  ok = ok && endAt >= 0 && ce::ReadStream(stream, end) == end.size() &&
       std::memcmp(end.data(), "PK\x05\x06", 4) == 0;
  auto get32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(end[at + i]);
    return v;
  };
  if (ok && get32(16) != 0xffffffffu) {  // minizip has not written the records itself
    std::array<std::byte, 56 + 20> records{};
    std::byte* at = records.data();
    Put(at, 0x06064b50, 4);
    Put(at, 44, 8);  // size of the rest of the record
    Put(at, 45, 2);  // made by
    Put(at, 45, 2);  // needed: ZIP64
    Put(at, 0, 4);
    Put(at, 0, 4);
    Put(at, entries, 8);
    Put(at, entries, 8);
    Put(at, get32(12), 8);  // central directory size
    Put(at, get32(16), 8);  // and offset
    Put(at, 0x07064b50, 4);
    Put(at, 0, 4);
    Put(at, static_cast<std::uint64_t>(endAt), 8);
    Put(at, 1, 4);
    ok = ce::SeekStream(stream, endAt, ce::SeekOrigin::Begin) && ce::WriteStream(stream, records) == records.size() &&
         ce::WriteStream(stream, end) == end.size();
  }
  return ce::CloseStream(stream) && ok;
}

}  // namespace

ZipWriterPtr CreateZipArchive(std::u16string_view path) {
  ZipWriterPtr archive(new ZipWriter);
  archive->path = path;
  zlib_filefunc64_def io;
  DeviceZipFiles().fillArchiveIo(&io);
  archive->zip = zipOpen2_64(&archive->path, APPEND_STATUS_CREATE, nullptr, &io);
  if (!archive->zip) return nullptr;
  return archive;
}

int ZipAddFolder(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath) {
  if (!archive) return 0;
  ce::FindData data;
  const bool withTimes = !sourcePath.empty() && ce::GetFileInformation(sourcePath, data);
  if (!withTimes) data = ce::FindData{};
  data.attributes = ce::FILE_ATTRIBUTE_DIRECTORY;
  data.size = 0;
  SetEntryName(*archive, name, true);
  if (!OpenEntry(*archive, data, false, false, withTimes)) return 0;
  ++archive->entries;
  return zipCloseFileInZip(archive->zip) == ZIP_OK ? 1 : 0;
}

void SetArchiveStop(bool requested) { stop_requested.store(requested); }

bool ArchiveStopRequested() { return stop_requested.load(); }

bool IsStoredName(std::u16string_view name) {
  for (std::u16string_view suffix : {u".Z", u".zip", u".zoo", u".arc", u".lzh", u".arj", u".gz", u".tgz"}) {
    if (EndsWithNoCase(name, suffix)) return true;
  }
  return false;
}

int ZipAddFile(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath) {
  if (!archive || ce::CompareNoCase(sourcePath, archive->path) == 0) return 0;
  ce::FindData data;
  if (!ce::GetFileInformation(sourcePath, data)) return 0;
  ce::FileHandle source = ce::CreateFile(sourcePath, ce::GENERIC_READ, ce::OPEN_EXISTING, 0);
  if (!source) return 0;
  SetEntryName(*archive, name, false);
  const bool deflated = !IsStoredName(name);
  bool ok = OpenEntry(*archive, data, deflated, deflated);
  if (ok) ++archive->entries;
  if (ok && deflated) {
    std::uint64_t size = 0;
    uLong crc = 0;
    WholeEntry whole = WholeEntry::kTooLarge;
    if (data.size <= kWholeEntryLimit) whole = CopyDeflatedWhole(*archive, source, size, crc);
    ok = whole == WholeEntry::kWritten || (whole == WholeEntry::kTooLarge && CopyDeflated(*archive, source, size, crc));
    ok = zipCloseFileInZipRaw64(archive->zip, size, crc) == ZIP_OK && ok;
  } else if (ok) {
    ok = CopyStored(*archive, source);
    ok = zipCloseFileInZip(archive->zip) == ZIP_OK && ok;
  }
  ce::CloseHandle(source);
  return ok ? 1 : 0;
}

int CloseZipArchive(ZipWriterPtr& archive) {
  if (!archive) return 0;
  int result = zipClose(archive->zip, nullptr) == ZIP_OK ? 1 : 0;
  archive->zip = nullptr;
  if (result && archive->entries >= 0xffff && !AddZip64EndRecords(archive->path, archive->entries)) result = 0;
  archive.reset();
  return result;
}

}  // namespace uvo
