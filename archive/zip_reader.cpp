#include "archive/zip_reader.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <unordered_set>
#include <vector>

#include "archive/backup_file.h"
#include "archive/zip_times.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/threads.h"

namespace uvo {

namespace {

// A seed for the generator of temporary names, from the kernel's random source,
// else the clock: names only need to differ between readers and runs.
std::uint64_t RandomSeed() {
  std::uint8_t bytes[8];
  if (!ce::CeGenRandom(bytes)) return ce::GetTickCount();
  std::uint64_t seed = 0;
  for (std::uint8_t byte : bytes) seed = seed << 8 | byte;
  return seed;
}

// Entries up to this size (packed and unpacked) are read and inflated whole,
// with libdeflate; larger ones are streamed in pieces, so memory stays bounded
// whatever the archive holds.
constexpr std::uint64_t kWholeEntryLimit = 4 * 1024 * 1024;
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::uint32_t kFileAttributes =
    ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN | ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE;
constexpr int kTempNameTries = 16;
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::uint32_t kDeflated = 8;
// A header field that says "the value is in the ZIP64 extra field".
constexpr std::uint32_t kZip64Marked = 0xFFFFFFFF;
// The central directory is read in pieces of this size.
constexpr std::size_t kDirectoryPiece = 1024 * 1024;
// Unpacked bytes that the read-ahead may hold ready, not yet taken.
constexpr std::size_t kAheadBytes = 16 * 1024 * 1024;
constexpr std::size_t kSpareBuffers = 4;
// A read-ahead result for an entry that it leaves to its owner (a folder, one
// too large to unpack whole, one it could not find).
constexpr int kNotDecoded = -1;
}  // namespace

// One file entry read and unpacked ahead: its result (kEntryDone or
// kEntryDamaged with the reason) and, when done, its bytes and local times.
struct DecodedEntry {
  int result = kNotDecoded;
  std::string failure;
  std::vector<std::byte> buffer;  // the first size bytes are the entry's
  std::size_t size = 0;
  UtTimes localTimes;
};

// Reads and unpacks the file entries of an archive in index order on a second
// thread, with a reader of its own, ahead of the reader that owns it; the owner
// takes them in rising index order. The ready entries hold at most
// kAheadBytes (or one entry). With help set (a check, which writes nothing),
// only each entry's verdict is kept, so the helper goes ahead unbounded and
// checks entries of any size, and an owner that would wait for an entry still
// being checked checks the next unclaimed one itself: both cores check.
class ReadAhead {
 public:
  ReadAhead(ZipReaderPtr helperReader, ZipReaderPtr ownerReader, bool help);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Entry index as unpacked ahead, waiting for it; result kNotDecoded when left to the owner.
  DecodedEntry Take(int index);
  // Gives a taken entry's buffer back for a later entry.
  void Recycle(std::vector<std::byte> buffer);
  // False for a check's read-ahead, which keeps verdicts only.
  bool KeepsBytes() const { return !help_; }

 private:
  std::vector<std::byte> Spare();
  void Decode(ZipReader& reader, int index, DecodedEntry& entry);
  void DecodeClaimed(std::unique_lock<ce::CriticalSection>& lock, ZipReader& reader, int index);
  std::uint32_t Run();

  ZipReaderPtr helperReader_;
  ZipReaderPtr ownerReader_;  // unpacks for the owner when it helps
  const bool help_;
  const int count_;
  ce::CriticalSection mutex_;
  ce::ConditionVariable changed_;
  int nextClaim_ = 0;
  bool stop_ = false;
  std::map<int, DecodedEntry> ready_;
  std::size_t readyBytes_ = 0;
  int helperBusy_ = -1;  // the entry the helper is unpacking
  std::vector<std::vector<std::byte>> spare_;  // buffers of taken entries, for reuse
  ce::ThreadHandle thread_;
};

// The archive file seen as the archive alone: the file's table with every
// offset moved past the data in front and the file ending right behind the
// chosen end record.
struct ArchiveWindow {
  zlib_filefunc64_def file{};
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// One central directory entry, its ZIP64 values in place of the fields that
// point to them.
struct CentralEntry {
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;  // from the archive's start
  std::size_t nameAt = 0;         // in CentralDirectory::names; the extra field follows the name
  std::uint32_t crc = 0;
  std::uint32_t dosTime = 0;
  std::uint32_t externalAttributes = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t nameSize = 0;
  std::uint16_t extraSize = 0;
};

// The central directory, read whole when the archive is opened and shared by
// the readers of the read-ahead.
struct CentralDirectory {
  std::uint64_t offset = 0;  // from the archive's start: where the entries' data must end
  int count = 0;             // as the end record says
  std::vector<CentralEntry> entries;  // fewer than count when one cannot be read
  std::string broken;                 // why, then
  std::vector<unsigned char> names;   // each entry's name and extra field
};

struct ZipReader {
  ArchiveWindow window;  // outlives io, which calls through it
  zlib_filefunc64_def io{};
  voidpf headers = nullptr;  // a stream on the window, for headers and data
  std::shared_ptr<const CentralDirectory> directory;
  const ZipFileSystem* files = nullptr;
  std::u16string path;
  std::u16string base = u"\\";
  int count = 0;
  CentralEntry central;          // the central entry info was read for
  int infoIndex = -1;            // the entry central and info were read for
  ZipEntryInfo info;             // kept: a caller asks for an entry's info, then extracts it
  std::u16string lastFolder;     // the last folder known to exist, to skip re-creating it
  std::unordered_set<std::u16string> cleaned;  // folders whose leftovers are gone
  std::unordered_set<std::u16string> written;  // files written by this reader, case folded
  std::mt19937_64 random{RandomSeed()};
  std::string failure;
  std::int64_t dataOffset = 0;  // where the open entry's data begins, in the window
  UtTimes localTimes;           // the open entry's local "UT" times
  struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor{libdeflate_alloc_decompressor()};
  std::unique_ptr<inflate_state> inflater;  // for entries streamed in pieces, made when first needed
  // Grown as needed up to kWholeEntryLimit, or a piece each when streaming; never shrunk.
  std::vector<std::byte> packed;
  std::vector<std::byte> unpacked;
  // Where a whole entry's bytes go in place of unpacked: the read-ahead's own
  // buffer for the entry, so that they are not copied again.
  std::vector<std::byte>* wholeOut = nullptr;
  std::unique_ptr<ReadAhead> ahead;
};

void ZipReaderCloser::operator()(ZipReader* reader) const {
  reader->ahead.reset();
  if (reader->headers) reader->io.zclose_file(reader->io.opaque, reader->headers);
  delete reader;
}

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

int Fail(ZipReader& reader, int result, std::string reason) {
  reader.failure = std::move(reason);
  return result;
}

// Reads entry index's information into info and the reader (central, info).
// False for an index past the entries read; for one the end record counts, the
// reason why it cannot be read.
bool ReadCurrentInfo(ZipReader& reader, int index, ZipEntryInfo& info) {
  if (reader.infoIndex == index) {
    info = reader.info;
    return true;
  }
  const CentralDirectory& directory = *reader.directory;
  if (index < 0 || static_cast<std::size_t>(index) >= directory.entries.size()) {
    if (index >= 0 && index < reader.count) reader.failure = directory.broken;
    return false;
  }
  const CentralEntry& entry = directory.entries[static_cast<std::size_t>(index)];
  reader.infoIndex = -1;
  reader.central = entry;
  const unsigned char* name = directory.names.data() + entry.nameAt;
  info.index = index;
  info.rawName.assign(reinterpret_cast<const char*>(name), entry.nameSize);
  info.name = CleanEntryName(info.rawName);
  info.folder = !info.rawName.empty() && IsSeparator(static_cast<char16_t>(info.rawName.back()));
  info.attributes = entry.externalAttributes & (kFileAttributes | ce::FILE_ATTRIBUTE_DIRECTORY);
  const UtTimes ut = ParseUtTimes(std::as_bytes(std::span(name + entry.nameSize, entry.extraSize)));
  info.lastWriteTime = ut.lastWrite.value_or(FileTimeFromDosTime(entry.dosTime));
  info.lastAccessTime = ut.lastAccess.value_or(info.lastWriteTime);
  info.creationTime = ut.creation.value_or(info.lastWriteTime);
  info.compressedSize = entry.compressedSize;
  info.size = entry.size;
  info.crc = entry.crc;
  info.method = entry.method;
  reader.info = info;
  reader.infoIndex = index;
  return true;
}

// The path below base that name gives, components joined by \. Empty
// components and "." are dropped; a ".." or a name with nothing left gives no
// path, and the reason in *why.
bool PathBelow(std::u16string_view base, std::u16string_view name, std::u16string& path, std::string* why) {
  path = base;
  bool any = false;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::u16string_view part = name.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      *why = "refused: its name leaves the folder";
      return false;
    }
    if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
    path.append(part);
    any = true;
  }
  if (!any) *why = "refused: its name names no file or folder";
  return any;
}

bool TargetPath(ZipReader& reader, std::u16string_view name, std::u16string& path) {
  return PathBelow(reader.base, name, path, &reader.failure);
}

// Creates every folder of path below the base folder, refusing to pass through
// a link or a file.
bool CreateFolders(ZipReader& reader, std::u16string_view folder) {
  if (folder == reader.lastFolder) return true;
  const ZipFileSystem& files = *reader.files;
  for (std::size_t at = reader.base.size(); at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != u'\\') continue;
    std::u16string_view prefix = folder.substr(0, at);
    if (prefix.size() <= 1) continue;
    const std::uint32_t attributes = files.getAttributes(prefix);
    if (attributes == kZipLinkAttributes) {
      reader.failure = "refused: its path meets a link at " + ce::ToUtf8(prefix);
      return false;
    }
    if (attributes != ce::INVALID_FILE_ATTRIBUTES && !(attributes & ce::FILE_ATTRIBUTE_DIRECTORY)) {
      reader.failure = "refused: its path meets a file at " + ce::ToUtf8(prefix);
      return false;
    }
    if (attributes == ce::INVALID_FILE_ATTRIBUTES && !files.createFolder(prefix)) {
      reader.failure = "cannot create the folder " + ce::ToUtf8(prefix) + ": " + files.lastError();
      return false;
    }
  }
  reader.lastFolder = folder;
  return true;
}

std::u16string_view ParentOf(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return path.substr(0, slash == 0 ? 1 : slash);
}

// "~uvo", 8 to 16 hex digits, ".tmp": this reader's temporary names.
bool IsTempName(std::u16string_view name) {
  if (name.size() < 16 || name.size() > 24 || name.substr(0, 4) != u"~uvo" || name.substr(name.size() - 4) != u".tmp")
    return false;
  return std::all_of(name.begin() + 4, name.end() - 4, [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
  });
}

// Removes the leftovers of an interrupted extraction from folder, once per reader.
void RemoveLeftovers(ZipReader& reader, std::u16string_view folder) {
  if (!reader.cleaned.insert(std::u16string(folder)).second) return;
  for (const ZipListedFile& file : reader.files->listFiles(folder)) {
    if (!IsTempName(file.name)) continue;
    std::u16string path(folder);
    if (path.back() != u'\\') path.push_back(u'\\');
    reader.files->deleteFile(path + file.name);
  }
}

std::uint32_t Get16(const unsigned char* at) { return at[0] | (at[1] << 8); }
std::uint32_t Get32(const unsigned char* at) { return Get16(at) | (std::uint32_t{Get16(at + 2)} << 16); }
std::uint64_t Get64(const unsigned char* at) { return Get32(at) | (std::uint64_t{Get32(at + 4)} << 32); }

bool HasSignature(const unsigned char* at, char third, char fourth) {
  return at[0] == 'P' && at[1] == 'K' && at[2] == third && at[3] == fourth;
}

bool ReadAt(const zlib_filefunc64_def& io, voidpf stream, std::int64_t offset, unsigned char* buffer,
            std::size_t size) {
  return offset >= 0 && io.zseek64_file(io.opaque, stream, static_cast<ZPOS64_T>(offset), ZLIB_FILEFUNC_SEEK_SET) == 0 &&
         io.zread_file(io.opaque, stream, buffer, static_cast<uLong>(size)) == size;
}

// Takes the values of the fields a header marks (kZip64Marked) from its ZIP64
// extra field, one 8-byte value each in the fields' order. False when the extra
// field holds no ZIP64 field or too few values.
bool TakeZip64Values(std::span<const unsigned char> extra, std::span<std::uint64_t* const> marked) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t size = Get16(&extra[at + 2]);
    if (at + 4 + size > extra.size()) return false;
    if (Get16(&extra[at]) == 1) {
      if (size < 8 * marked.size()) return false;
      for (std::size_t i = 0; i < marked.size(); ++i) *marked[i] = Get64(&extra[at + 4 + 8 * i]);
      return true;
    }
    at += 4 + size;
  }
  return false;
}

// Checks the current entry's local header against its central entry and finds
// where its data begins (dataOffset) and its local times. Header and data must
// lie before the central directory, whatever sizes and offsets are declared.
int CheckLocalHeader(ZipReader& reader) {
  const CentralEntry& central = reader.central;
  if (central.flags & 1) return Fail(reader, kEntryDamaged, "it is encrypted");
  if (central.method != 0 && central.method != kDeflated)
    return Fail(reader, kEntryDamaged, "unknown compression method " + std::to_string(central.method));
  if (central.method == 0 && central.compressedSize != central.size)
    return Fail(reader, kEntryDamaged, "stored data of " + std::to_string(central.compressedSize) +
                                           " bytes declared as " + std::to_string(central.size));
  const std::uint64_t limit = reader.directory->offset;
  if (central.localOffset > limit || limit - central.localOffset < kLocalHeader)
    return Fail(reader, kEntryDamaged, "its local header is said to lie inside or past the central directory");
  unsigned char fixed[kLocalHeader];
  const auto at = static_cast<std::int64_t>(central.localOffset);
  if (!ReadAt(reader.io, reader.headers, at, fixed, kLocalHeader) || !HasSignature(fixed, 3, 4) ||
      Get16(fixed + 8) != central.method || Get16(fixed + 26) != central.nameSize)
    return Fail(reader, kEntryDamaged, "its local header is missing or differs from its central entry");
  const std::size_t nameSize = central.nameSize, extraSize = Get16(fixed + 28);
  const std::uint64_t data = central.localOffset + kLocalHeader + nameSize + extraSize;
  if (data > limit) return Fail(reader, kEntryDamaged, "its local header runs into the central directory");
  std::vector<unsigned char> local(nameSize + extraSize);
  if (!ReadAt(reader.io, reader.headers, at + static_cast<std::int64_t>(kLocalHeader), local.data(), local.size()))
    return Fail(reader, kEntryDamaged, "its local header cannot be read");
  const std::span<const unsigned char> extra = std::span(local).subspan(nameSize);
  std::string differs;
  if (Get16(fixed + 6) != central.flags) {
    differs = "its local header differs from its central entry in the flags";
  } else if (!std::equal(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(nameSize),
                         reader.directory->names.begin() + static_cast<std::ptrdiff_t>(central.nameAt))) {
    differs = "its local header differs from its central entry in the name";
  } else if (!(central.flags & 8)) {
    std::uint64_t compressed = Get32(fixed + 18), size = Get32(fixed + 22);
    std::uint64_t* marked[2];
    std::size_t count = 0;
    if (size == kZip64Marked) marked[count++] = &size;
    if (compressed == kZip64Marked) marked[count++] = &compressed;
    // A local ZIP64 field holds both sizes when either is marked; a field of
    // the marked ones alone, as in the central directory, is read too.
    std::uint64_t both[2] = {size, compressed};
    std::uint64_t* const bothTargets[2] = {&both[0], &both[1]};
    bool lacking = false;
    if (count > 0 && TakeZip64Values(extra, bothTargets)) {
      if (size == kZip64Marked) size = both[0];
      if (compressed == kZip64Marked) compressed = both[1];
    } else if (count > 0) {
      lacking = !TakeZip64Values(extra, std::span(marked, count));
    }
    if (Get32(fixed + 14) != central.crc) {
      differs = "its local header differs from its central entry in the CRC";
    } else if (lacking) {
      differs = "its local header marks ZIP64 sizes that its extra field lacks";
    } else if (compressed != central.compressedSize || size != central.size) {
      differs = "its local header differs from its central entry in the sizes";
    }
  }
  if (!differs.empty()) return Fail(reader, kEntryDamaged, differs);
  if (central.compressedSize > limit - data)
    return Fail(reader, kEntryDamaged, "its compressed size reaches past the start of the central directory");
  reader.dataOffset = static_cast<std::int64_t>(data);
  reader.localTimes = ParseUtTimes(std::as_bytes(extra));
  return kEntryDone;
}

std::byte* Room(std::vector<std::byte>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

// Reads the checked entry's data whole (both sizes within kWholeEntryLimit) and
// inflates it with libdeflate. The unpacked bytes, or the damage in *damage.
std::span<const std::byte> ReadWholeData(ZipReader& reader, std::string& damage) {
  const CentralEntry& central = reader.central;
  const auto packedSize = static_cast<std::size_t>(central.compressedSize);
  const auto size = static_cast<std::size_t>(central.size);
  std::vector<std::byte>& out = reader.wholeOut ? *reader.wholeOut : reader.unpacked;
  const bool stored = central.method != kDeflated;
  std::byte* packed = Room(stored ? out : reader.packed, packedSize);
  if (!ReadAt(reader.io, reader.headers, reader.dataOffset, reinterpret_cast<unsigned char*>(packed), packedSize)) {
    damage = "its data cannot be read";
    return {};
  }
  if (stored) return {packed, packedSize};
  std::byte* unpacked = Room(out, size);
  std::size_t used = 0, produced = 0;
  switch (libdeflate_deflate_decompress_ex(reader.decompressor.get(), packed, packedSize, unpacked, size, &used,
                                           &produced)) {
    case LIBDEFLATE_SUCCESS:
      if (produced < size) damage = "its data is shorter than its declared size";
      else if (used < packedSize) damage = "its compressed data goes on past the end of its stream";
      break;
    case LIBDEFLATE_INSUFFICIENT_SPACE: damage = "its data is longer than its declared size"; break;
    default: damage = "its compressed data is corrupt"; break;
  }
  return {unpacked, size};
}

// Reads the checked entry's data in pieces, inflating with ISA-L's streaming
// inflate (more than twice zlib's speed), passing each piece to emit and never
// more than the declared size in all. emit returns false to stop.
template <class Emit>
void StreamData(ZipReader& reader, Emit&& emit, std::string& damage, bool& ended) {
  const CentralEntry& central = reader.central;
  const bool deflated = central.method == kDeflated;
  if (!reader.inflater) reader.inflater = std::make_unique<inflate_state>();
  inflate_state& z = *reader.inflater;
  if (deflated) isal_inflate_init(&z);  // raw deflate, the whole window
  std::byte* input = Room(reader.packed, kPieceSize);
  std::byte* piece = Room(reader.unpacked, kPieceSize);
  ended = !deflated;
  std::uint64_t left = central.compressedSize;
  std::int64_t at = reader.dataOffset;
  bool going = true;
  while (going && left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceSize));
    if (!ReadAt(reader.io, reader.headers, at, reinterpret_cast<unsigned char*>(input), want)) {
      damage = "its data cannot be read";
      break;
    }
    at += static_cast<std::int64_t>(want);
    left -= want;
    if (!deflated) {
      going = emit(input, want);
      continue;
    }
    if (ended) {
      damage = "its compressed data goes on past the end of its stream";
      break;
    }
    z.next_in = reinterpret_cast<std::uint8_t*>(input);
    z.avail_in = static_cast<std::uint32_t>(want);
    // Until the input is used up and the output no longer fills the piece.
    for (;;) {
      const std::uint32_t inputBefore = z.avail_in;
      z.next_out = reinterpret_cast<std::uint8_t*>(piece);
      z.avail_out = static_cast<std::uint32_t>(kPieceSize);
      if (isal_inflate(&z) != ISAL_DECOMP_OK) {
        damage = "its compressed data is corrupt";
        going = false;
        break;
      }
      const std::size_t produced = kPieceSize - z.avail_out;
      if (!emit(piece, produced)) {
        going = false;
        break;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) {
        ended = true;
        // Whole bytes still buffered were read past the stream's end.
        if (z.avail_in > 0 || z.read_in_length >= 8) {
          damage = "its compressed data goes on past the end of its stream";
          going = false;
        }
        break;
      }
      if (z.avail_in == 0 && z.avail_out > 0) break;
      if (produced == 0 && z.avail_in == inputBefore) {  // no way forward: never spin
        damage = "its compressed data is corrupt";
        going = false;
        break;
      }
    }
  }
}

// Reads the checked entry's data through, passing its unpacked data to sink,
// never more than the declared size; kEntryDone when the data is exactly its
// declared size and passes its CRC, kEntryDamaged otherwise, kEntryFailed when
// sink refuses a piece (sink sets the reason).
template <class Sink>
int ReadCurrentData(ZipReader& reader, Sink&& sink) {
  const CentralEntry& central = reader.central;
  std::string damage;
  if (central.compressedSize <= kWholeEntryLimit && central.size <= kWholeEntryLimit) {
    const std::span<const std::byte> data = ReadWholeData(reader, damage);
    if (damage.empty() && libdeflate_crc32(0, data.data(), data.size()) != central.crc)
      damage = "its data fails its CRC check";
    if (!damage.empty()) return Fail(reader, kEntryDamaged, damage);
    return data.empty() || sink(data) ? kEntryDone : kEntryFailed;
  }
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  bool ended = false, refused = false;
  StreamData(
      reader,
      [&](const std::byte* bytes, std::size_t size) {
        if (size > central.size - total) {
          damage = "its data is longer than its declared size";
          return false;
        }
        total += size;
        crc = libdeflate_crc32(crc, bytes, size);
        if (size > 0 && !sink(std::span<const std::byte>(bytes, size))) {
          refused = true;
          return false;
        }
        return true;
      },
      damage, ended);
  if (refused) return kEntryFailed;
  if (damage.empty() && !ended) damage = "its compressed data ends early";
  if (damage.empty() && total != central.size) damage = "its data is shorter than its declared size";
  if (damage.empty() && crc != central.crc) damage = "its data fails its CRC check";
  if (!damage.empty()) return Fail(reader, kEntryDamaged, damage);
  return kEntryDone;
}

// Creates a new file under a random temporary name in folder.
ZipOutFile CreateTempFile(ZipReader& reader, std::u16string_view folder, std::uint32_t attributes,
                          std::u16string& temp) {
  ZipOutFile out = kNoOutFile;
  for (int i = 0; i < kTempNameTries && out == kNoOutFile; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "~uvo%016llX.tmp", static_cast<unsigned long long>(reader.random()));
    temp.assign(folder);
    if (temp.back() != u'\\') temp.push_back(u'\\');
    for (const char* c = name; *c; ++c) temp.push_back(static_cast<char16_t>(*c));
    out = reader.files->createNewFile(temp, attributes);
    if (out == kNoOutFile) reader.failure = "cannot be written: " + reader.files->lastError();
  }
  return out;
}

// Whether the file at target already holds exactly the entry's data (its size
// and CRC): one that cannot be replaced then needs no writing.
bool HoldsEntry(ZipReader& reader, const ZipEntryInfo& info, const std::u16string& target) {
  const zlib_filefunc64_def& io = reader.io;
  voidpf stream = io.zopen64_file(io.opaque, &target, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (!stream) return false;
  std::vector<unsigned char> buffer(kPieceSize);
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  for (uLong got; (got = io.zread_file(io.opaque, stream, buffer.data(), static_cast<uLong>(buffer.size()))) > 0;) {
    size += got;
    if (size > info.size) break;
    crc = libdeflate_crc32(crc, buffer.data(), got);
  }
  const bool failed = io.zerror_file(io.opaque, stream) != 0;
  io.zclose_file(io.opaque, stream);
  return !failed && size == info.size && crc == info.crc;
}

int ExtractFile(ZipReader& reader, const ZipEntryInfo& info, const std::u16string& target) {
  const ZipFileSystem& files = *reader.files;
  if (reader.written.count(ce::FoldCase(target)))
    return Fail(reader, kEntryFailed, "refused: an earlier entry of this archive has the same name (letter case aside)");
  const std::u16string_view folder = ParentOf(target);
  if (!CreateFolders(reader, folder)) return kEntryFailed;
  const std::uint32_t existing = files.getAttributes(target);
  if (existing == kZipLinkAttributes) return Fail(reader, kEntryFailed, "refused: a link has its name");
  if (existing != ce::INVALID_FILE_ATTRIBUTES && (existing & ce::FILE_ATTRIBUTE_DIRECTORY))
    return Fail(reader, kEntryFailed, "refused: a folder has its name");
  // A read-only or ROM file is refused before anything is written; one the
  // system holds open is refused by the replace, which then removes the new file.
  // One that already holds the entry (left so since the backup, or written by
  // an earlier run of the same restore) counts as extracted.
  if (existing != ce::INVALID_FILE_ATTRIBUTES && (existing & (ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_INROM))) {
    if (!HoldsEntry(reader, info, target))
      return Fail(reader, kEntryFailed, "cannot be replaced: access denied (read-only, in ROM or a card folder)");
    reader.written.insert(ce::FoldCase(target));
    return kEntryDone;
  }
  RemoveLeftovers(reader, folder);
  DecodedEntry ahead = reader.ahead && reader.ahead->KeepsBytes() ? reader.ahead->Take(info.index) : DecodedEntry{};
  if (ahead.result == kNotDecoded) {
    const int checked = CheckLocalHeader(reader);
    if (checked != kEntryDone) return checked;
  } else if (ahead.result != kEntryDone) {
    return Fail(reader, ahead.result, ahead.failure);
  } else {
    reader.localTimes = ahead.localTimes;
  }

  // The temporary file is created with the first bytes that passed the checks:
  // an entry read whole and found damaged touches no file at all.
  std::u16string temp;
  ZipOutFile out = kNoOutFile;
  auto create = [&] {
    out = CreateTempFile(reader, folder, info.attributes & kFileAttributes & ~ce::FILE_ATTRIBUTE_READONLY, temp);
    return out != kNoOutFile;
  };
  auto write = [&](std::span<const std::byte> bytes) {
    if (out == kNoOutFile && !create()) return false;
    if (files.writeFile(out, bytes)) return true;
    reader.failure = "cannot be written: " + files.lastError();
    return false;
  };
  int result = kEntryDone;
  if (ahead.result == kNotDecoded) {
    result = ReadCurrentData(reader, write);
  } else {
    if (ahead.size > 0 && !write(std::span(ahead.buffer).first(ahead.size))) result = kEntryFailed;
    reader.ahead->Recycle(std::move(ahead.buffer));
  }
  if (result == kEntryDone && out == kNoOutFile && !create()) result = kEntryFailed;
  if (result == kEntryDone) {
    const UtTimes& local = reader.localTimes;
    files.setTimes(out, local.creation.value_or(info.creationTime), local.lastAccess.value_or(info.lastAccessTime),
                   local.lastWrite.value_or(info.lastWriteTime));
  }
  if (out != kNoOutFile && !files.closeFile(out) && result == kEntryDone)
    result = Fail(reader, kEntryFailed, "cannot be written: " + files.lastError());
  if (result == kEntryDone && !files.replaceFile(temp, target, existing != ce::INVALID_FILE_ATTRIBUTES))
    result = Fail(reader, kEntryFailed, "cannot be replaced: " + files.lastError());
  if (result != kEntryDone) {
    if (out != kNoOutFile) files.deleteFile(temp);
    return result;
  }
  reader.written.insert(ce::FoldCase(target));
  if (info.attributes & ce::FILE_ATTRIBUTE_READONLY) files.setAttributes(target, info.attributes & kFileAttributes);
  return kEntryDone;
}

// Where the archive lies in the file: [start, end) with end just behind the
// chosen end record, and where its central directory lies.
struct ArchivePlace {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint64_t entries = 0;
  std::uint64_t directoryOffset = 0;  // from the archive's start
  std::uint64_t directorySize = 0;
};

// Finds the archive: the end record whose comment reaches exactly the archive's
// end (the trailer of a backup executable, else the file's end), its ZIP64
// records where present, and the start the central directory gives. A sound
// backup trailer must place the payload exactly there. The reason when not.
std::optional<ArchivePlace> LocateArchive(const zlib_filefunc64_def& io, const std::u16string& path,
                                          const ZipFileSystem& files, std::string& error) {
  constexpr std::int64_t kRecord = 22, kLocator = 20, kRecord64 = 56;
  voidpf stream = io.zopen64_file(io.opaque, &path, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (!stream) {
    error = "cannot open the file";
    return std::nullopt;
  }
  struct Closer {
    const zlib_filefunc64_def& io;
    voidpf stream;
    ~Closer() { io.zclose_file(io.opaque, stream); }
  } closer{io, stream};
  if (io.zseek64_file(io.opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) != 0) {
    error = "cannot take the file's size";
    return std::nullopt;
  }
  const auto size = static_cast<std::int64_t>(io.ztell64_file(io.opaque, stream));
  std::int64_t archiveEnd = size;
  std::optional<BackupTrailer> trailer;
  if (IsBackupExecutable(path, files)) {
    archiveEnd = size - static_cast<std::int64_t>(kBackupTrailerSize);
    trailer = ReadBackupTrailer(path, nullptr, files);
  }
  const std::int64_t tailStart = std::max<std::int64_t>(0, archiveEnd - kRecord - 0xffff);
  std::vector<unsigned char> tail(static_cast<std::size_t>(std::max<std::int64_t>(0, archiveEnd - tailStart)));
  if (!ReadAt(io, stream, tailStart, tail.data(), tail.size())) {
    error = "cannot read the end of the file";
    return std::nullopt;
  }
  std::optional<std::size_t> record;
  for (std::size_t at = 0; at + kRecord <= tail.size(); ++at) {
    if (!HasSignature(&tail[at], 5, 6) || at + kRecord + Get16(&tail[at + 20]) != tail.size()) continue;
    if (record) {
      error = "two end records fit the end of the archive: damaged, or a second archive hidden in its comment";
      return std::nullopt;
    }
    record = at;
  }
  if (!record) {
    error = trailer ? "no ZIP end record ends where the trailer begins" : "no ZIP end record at the end of the file";
    return std::nullopt;
  }
  const unsigned char* eocd = &tail[*record];
  // A reader searching backwards takes the last signature it sees; none may follow inside the record.
  for (std::size_t at = 1; at + 4 <= kRecord; ++at) {
    if (HasSignature(eocd + at, 5, 6)) {
      error = "the end record holds a second end-record signature";
      return std::nullopt;
    }
  }
  ArchivePlace place;
  place.end = tailStart + static_cast<std::int64_t>(*record) + kRecord;
  std::int64_t directoryEnd = place.end - kRecord;  // the end record, or the ZIP64 record before it
  std::uint64_t directorySize = Get32(eocd + 12);
  place.directoryOffset = Get32(eocd + 16);
  place.entries = Get16(eocd + 10);
  // This disk's number, the directory's disk, the entries on this disk.
  bool oneDisk = Get16(eocd + 4) == 0 && Get16(eocd + 6) == 0 && Get16(eocd + 8) == place.entries;
  unsigned char zip64[kRecord64 + kLocator];
  const std::int64_t zip64At = directoryEnd - kLocator - kRecord64;
  if (ReadAt(io, stream, zip64At, zip64, sizeof zip64) && HasSignature(zip64 + kRecord64, 6, 7)) {
    if (!HasSignature(zip64, 6, 6) || Get64(zip64 + 4) != kRecord64 - 12) {
      error = "the ZIP64 end record is not where its locator stands";
      return std::nullopt;
    }
    directoryEnd = zip64At;
    place.entries = Get64(zip64 + 32);
    oneDisk = Get32(zip64 + 16) == 0 && Get32(zip64 + 20) == 0 && Get64(zip64 + 24) == place.entries;
    directorySize = Get64(zip64 + 40);
    place.directoryOffset = Get64(zip64 + 48);
    const std::uint64_t stated = Get64(zip64 + kRecord64 + 8);
    if (directorySize > static_cast<std::uint64_t>(directoryEnd) ||
        place.directoryOffset > static_cast<std::uint64_t>(directoryEnd) - directorySize ||
        stated != place.directoryOffset + directorySize) {
      error = "the ZIP64 end records disagree with each other";
      return std::nullopt;
    }
  }
  if (!oneDisk) {
    error = "the archive spans several disks";
    return std::nullopt;
  }
  if (place.entries > 0x7fffffff) {
    error = "the end record counts " + std::to_string(place.entries) + " entries";
    return std::nullopt;
  }
  if (directorySize > static_cast<std::uint64_t>(directoryEnd) ||
      place.directoryOffset > static_cast<std::uint64_t>(directoryEnd) - directorySize) {
    error = "the central directory is said to begin before the file";
    return std::nullopt;
  }
  place.directorySize = directorySize;
  place.start = directoryEnd - static_cast<std::int64_t>(directorySize + place.directoryOffset);
  if (trailer && place.start != static_cast<std::int64_t>(trailer->payloadOffset)) {
    error = "the archive begins at offset " + std::to_string(place.start) + ", but the trailer places the payload at " +
            std::to_string(trailer->payloadOffset);
    return std::nullopt;
  }
  return place;
}

// Reads the central directory's entries through stream (on the archive's
// window), as many as the end record counts, up to the first that cannot be read.
std::shared_ptr<const CentralDirectory> ReadCentralDirectory(const zlib_filefunc64_def& io, voidpf stream,
                                                             const ArchivePlace& place) {
  auto directory = std::make_shared<CentralDirectory>();
  directory->offset = place.directoryOffset;
  directory->count = static_cast<int>(place.entries);
  const std::uint64_t end = place.directoryOffset + place.directorySize;
  std::uint64_t at = place.directoryOffset;
  std::vector<unsigned char> piece;
  std::uint64_t pieceAt = at;  // where piece begins
  // The next size bytes of the directory, or null when the directory ends first.
  auto next = [&](std::size_t size) -> const unsigned char* {
    if (size > end - at) return nullptr;
    if (at + size > pieceAt + piece.size()) {
      const std::uint64_t want = std::max<std::uint64_t>(size, std::min<std::uint64_t>(kDirectoryPiece, end - at));
      piece.resize(static_cast<std::size_t>(want));
      pieceAt = at;
      if (!ReadAt(io, stream, static_cast<std::int64_t>(at), piece.data(), piece.size())) {
        piece.clear();
        return nullptr;
      }
    }
    const unsigned char* bytes = piece.data() + (at - pieceAt);
    at += size;
    return bytes;
  };
  directory->entries.reserve(std::min<std::size_t>(directory->count, place.directorySize / kCentralHeader));
  for (int i = 0; i < directory->count; ++i) {
    const unsigned char* header = next(kCentralHeader);
    if (!header || !HasSignature(header, 1, 2)) {
      directory->broken = "no central header where entry " + std::to_string(i) + " should be";
      break;
    }
    CentralEntry entry;
    entry.flags = static_cast<std::uint16_t>(Get16(header + 8));
    entry.method = static_cast<std::uint16_t>(Get16(header + 10));
    entry.dosTime = Get32(header + 12);
    entry.crc = Get32(header + 16);
    entry.compressedSize = Get32(header + 20);
    entry.size = Get32(header + 24);
    entry.nameSize = static_cast<std::uint16_t>(Get16(header + 28));
    entry.extraSize = static_cast<std::uint16_t>(Get16(header + 30));
    const std::size_t commentSize = Get16(header + 32);
    entry.externalAttributes = Get32(header + 38);
    entry.localOffset = Get32(header + 42);
    const unsigned char* rest = next(std::size_t{entry.nameSize} + entry.extraSize + commentSize);
    if (!rest) {
      directory->broken = "the central header of entry " + std::to_string(i) + " runs past the central directory";
      break;
    }
    // The ZIP64 extra field holds the marked ones of these, in this order.
    std::uint64_t* marked[3];
    std::size_t count = 0;
    for (std::uint64_t* field : {&entry.size, &entry.compressedSize, &entry.localOffset}) {
      if (*field == kZip64Marked) marked[count++] = field;
    }
    const std::span<const unsigned char> extra(rest + entry.nameSize, entry.extraSize);
    if (count > 0 && !TakeZip64Values(extra, std::span(marked, count))) {
      directory->broken =
          "the central header of entry " + std::to_string(i) + " marks ZIP64 values that its extra field lacks";
      break;
    }
    entry.nameAt = directory->names.size();
    directory->names.insert(directory->names.end(), rest, rest + entry.nameSize + entry.extraSize);
    directory->entries.push_back(entry);
  }
  return directory;
}

ArchiveWindow& Window(voidpf opaque) { return *static_cast<ArchiveWindow*>(opaque); }

voidpf ZCALLBACK WindowOpen(voidpf opaque, const void* name, int mode) {
  ArchiveWindow& w = Window(opaque);
  voidpf stream = w.file.zopen64_file(w.file.opaque, name, mode);
  if (stream) w.file.zseek64_file(w.file.opaque, stream, static_cast<ZPOS64_T>(w.start), ZLIB_FILEFUNC_SEEK_SET);
  return stream;
}
uLong ZCALLBACK WindowRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
  ArchiveWindow& w = Window(opaque);
  const auto at = static_cast<std::int64_t>(w.file.ztell64_file(w.file.opaque, stream));
  if (at >= w.end) return 0;
  return w.file.zread_file(w.file.opaque, stream, buf, static_cast<uLong>(std::min<std::int64_t>(size, w.end - at)));
}
uLong ZCALLBACK WindowWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK WindowTell(voidpf opaque, voidpf stream) {
  ArchiveWindow& w = Window(opaque);
  return w.file.ztell64_file(w.file.opaque, stream) - static_cast<ZPOS64_T>(w.start);
}
long ZCALLBACK WindowSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveWindow& w = Window(opaque);
  if (origin == ZLIB_FILEFUNC_SEEK_SET) offset += static_cast<ZPOS64_T>(w.start);
  if (origin == ZLIB_FILEFUNC_SEEK_END) {
    offset += static_cast<ZPOS64_T>(w.end);
    origin = ZLIB_FILEFUNC_SEEK_SET;
  }
  return w.file.zseek64_file(w.file.opaque, stream, offset, origin);
}
int ZCALLBACK WindowClose(voidpf opaque, voidpf stream) {
  return Window(opaque).file.zclose_file(Window(opaque).file.opaque, stream);
}
int ZCALLBACK WindowError(voidpf opaque, voidpf stream) {
  return Window(opaque).file.zerror_file(Window(opaque).file.opaque, stream);
}

}  // namespace

ReadAhead::ReadAhead(ZipReaderPtr helperReader, ZipReaderPtr ownerReader, bool help)
    : helperReader_(std::move(helperReader)),
      ownerReader_(std::move(ownerReader)),
      help_(help && ownerReader_),
      count_(helperReader_->count) {
  thread_ = ce::CreateThread([this] { return Run(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  ce::WaitForSingleObject(thread_, ce::INFINITE);
  ce::CloseHandle(thread_);
}

std::vector<std::byte> ReadAhead::Spare() {
  std::vector<std::byte> buffer;
  if (!spare_.empty()) {
    buffer = std::move(spare_.back());
    spare_.pop_back();
  }
  return buffer;
}

void ReadAhead::Recycle(std::vector<std::byte> buffer) {
  std::lock_guard lock(mutex_);
  if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(buffer));
}

void ReadAhead::Decode(ZipReader& reader, int index, DecodedEntry& entry) {
  ZipEntryInfo info;
  reader.failure.clear();
  if (!ReadCurrentInfo(reader, index, info) || info.folder) return;
  const bool whole = reader.central.compressedSize <= kWholeEntryLimit && reader.central.size <= kWholeEntryLimit;
  if (!help_ && !whole) return;  // its bytes could not be held
  int result = CheckLocalHeader(reader);
  if (result == kEntryDone) {
    if (!help_) reader.wholeOut = &entry.buffer;
    result = ReadCurrentData(reader, [&](std::span<const std::byte> bytes) {
      if (!help_ && bytes.data() != entry.buffer.data()) entry.buffer.assign(bytes.begin(), bytes.end());
      return true;
    });
    reader.wholeOut = nullptr;
  }
  entry.result = result;
  entry.failure = reader.failure;
  entry.size = result == kEntryDone && !help_ ? static_cast<std::size_t>(reader.central.size) : 0;
  entry.localTimes = reader.localTimes;
}

// Decodes the claimed entry index on reader with the lock released, then stores it.
void ReadAhead::DecodeClaimed(std::unique_lock<ce::CriticalSection>& lock, ZipReader& reader, int index) {
  DecodedEntry entry;
  if (!help_) entry.buffer = Spare();
  lock.unlock();
  Decode(reader, index, entry);
  lock.lock();
  readyBytes_ += entry.size;
  ready_.emplace(index, std::move(entry));
  changed_.notify_all();
}

std::uint32_t ReadAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || nextClaim_ >= count_ || readyBytes_ < kAheadBytes; });
    if (stop_ || nextClaim_ >= count_) return 0;
    helperBusy_ = nextClaim_++;
    DecodeClaimed(lock, *helperReader_, helperBusy_);
    helperBusy_ = -1;
  }
}

DecodedEntry ReadAhead::Take(int index) {
  std::unique_lock lock(mutex_);
  // Entries the owner went past without taking them are dropped.
  while (!ready_.empty() && ready_.begin()->first < index) {
    readyBytes_ -= ready_.begin()->second.size;
    if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(ready_.begin()->second.buffer));
    ready_.erase(ready_.begin());
    changed_.notify_all();
  }
  for (;;) {
    if (auto found = ready_.find(index); found != ready_.end()) {
      DecodedEntry entry = std::move(found->second);
      readyBytes_ -= entry.size;
      ready_.erase(found);
      changed_.notify_all();
      return entry;
    }
    if (index >= nextClaim_) {
      // The helper is behind: the owner reads this entry itself, and the helper goes on past it.
      nextClaim_ = index + 1;
      changed_.notify_all();
      return {};
    }
    // Taken before, or dropped: the owner reads it itself.
    if (index != helperBusy_) return {};
    if (help_ && nextClaim_ < count_ && readyBytes_ < kAheadBytes) {
      DecodeClaimed(lock, *ownerReader_, nextClaim_++);
      continue;
    }
    changed_.wait(lock);
  }
}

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

namespace {

// A reader of the archive at path whose central directory is given, or read
// when directory is null. Empty, with the reason, when it cannot be opened.
ZipReaderPtr OpenArchive(std::u16string_view path, const ZipFileSystem& files,
                         std::shared_ptr<const CentralDirectory> directory, std::string& error) {
  ZipReaderPtr reader(new ZipReader);
  reader->files = &files;
  reader->path = path;
  files.fillArchiveIo(&reader->window.file);
  const std::optional<ArchivePlace> place = LocateArchive(reader->window.file, reader->path, files, error);
  if (!place) return nullptr;
  reader->window.start = place->start;
  reader->window.end = place->end;
  reader->io = {WindowOpen, WindowRead, WindowWrite, WindowTell, WindowSeek, WindowClose, WindowError, &reader->window};
  reader->headers =
      reader->io.zopen64_file(reader->io.opaque, &reader->path, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (!reader->headers) {
    error = "cannot open the file";
    return nullptr;
  }
  reader->directory = directory ? std::move(directory) : ReadCentralDirectory(reader->io, reader->headers, *place);
  reader->count = reader->directory->count;
  return reader;
}

}  // namespace

ZipReaderPtr OpenZipArchive(std::u16string_view path, const ZipFileSystem& files, std::string* error) {
  std::string reason;
  ZipReaderPtr reader = OpenArchive(path, files, nullptr, reason);
  if (!reader && error) *error = reason;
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
  if (!reader) return 0;
  return ReadCurrentInfo(*reader, index, info) ? 1 : 0;
}

int ZipExtractEntry(ZipReader* reader, int index, std::u16string_view name) {
  ZipEntryInfo info;
  if (!reader) return kEntryFailed;
  reader->failure.clear();
  if (!ReadCurrentInfo(*reader, index, info))
    return Fail(*reader, kEntryFailed, "no such entry");
  std::u16string target;
  if (!TargetPath(*reader, name, target)) return kEntryFailed;
  if (info.folder) return CreateFolders(*reader, target) ? kEntryDone : kEntryFailed;
  return ExtractFile(*reader, info, target);
}

int ZipTestEntryHeaders(ZipReader* reader, int index) {
  ZipEntryInfo info;
  if (!reader) return kEntryFailed;
  reader->failure.clear();
  if (!ReadCurrentInfo(*reader, index, info))
    return Fail(*reader, kEntryFailed, "no such entry");
  return CheckLocalHeader(*reader);
}

int ZipTestEntry(ZipReader* reader, int index) {
  ZipEntryInfo info;
  if (!reader) return kEntryFailed;
  reader->failure.clear();
  if (!ReadCurrentInfo(*reader, index, info))
    return Fail(*reader, kEntryFailed, "no such entry");
  if (reader->ahead && !info.folder) {
    DecodedEntry ahead = reader->ahead->Take(index);
    if (ahead.result != kNotDecoded) {
      reader->ahead->Recycle(std::move(ahead.buffer));
      return ahead.result == kEntryDone ? kEntryDone : Fail(*reader, ahead.result, ahead.failure);
    }
  }
  const int checked = CheckLocalHeader(*reader);
  if (checked != kEntryDone) return checked;
  return ReadCurrentData(*reader, [](std::span<const std::byte>) { return true; });
}

int ZipReadAhead(ZipReader* reader, bool help) {
  if (!reader || reader->ahead) return reader ? 1 : 0;
  std::string error;
  ZipReaderPtr helper = OpenArchive(reader->path, *reader->files, reader->directory, error);
  if (!helper) return 0;
  ZipReaderPtr owner = help ? OpenArchive(reader->path, *reader->files, reader->directory, error) : nullptr;
  reader->ahead = std::make_unique<ReadAhead>(std::move(helper), std::move(owner), help);
  return 1;
}

std::u16string ZipTargetPath(const ZipReader* reader, std::u16string_view name) {
  std::u16string path;
  std::string why;
  return reader && PathBelow(reader->base, name, path, &why) ? path : std::u16string(name);
}

const std::string& ZipLastFailure(const ZipReader* reader) {
  static const std::string none = "no archive";
  return reader ? reader->failure : none;
}

int CloseZipReader(ZipReaderPtr& reader) {
  if (!reader) return 0;
  reader.reset();
  return 1;
}

}  // namespace uvo
