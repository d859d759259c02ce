#include "archive/zip_writer.h"

#include <libdeflate.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "archive/zip_files.h"
#include "archive/zip_times.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "platform/kernel/threads.h"

namespace uvo {

namespace {
// Reads come in pieces of this size, so that a stop request ends a file quickly.
constexpr std::size_t kPieceSize = 64 * 1024;
// Files are read and deflated (by libdeflate, about twice as fast as zlib at the
// same level) in segments of this size, so that no file is held whole past it.
constexpr std::size_t kSegmentSize = 1024 * 1024;
// Bytes read but not yet written, per compressor thread; past it, the reader
// writes what is ready before it reads on.
constexpr std::size_t kInFlightPerThread = 4 * kSegmentSize;
// Queued steps (folders, segments, progress) past which the reader writes first.
constexpr std::size_t kPendingLimit = 4096;
constexpr int kDeflateLevel = 6;  // zlib's default level
// A segment of at least kProbeMinimum bytes whose first kProbeSize do not deflate is stored.
constexpr std::size_t kProbeMinimum = 64 * 1024;
constexpr std::size_t kProbeSize = 16 * 1024;
// An empty final block with fixed codes: closes a deflate stream of continued segments.
constexpr std::array<Bytef, 2> kFinalBlock = {0x03, 0x00};
constexpr uLong kMadeByFat = 0;      // version made by: MS-DOS / FAT attributes
constexpr uLong kUtf8Names = 0x800;  // general-purpose flag: names are UTF-8
std::atomic<bool> stop_requested{false};
constexpr std::uint32_t kKeptAttributes = ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN |
                                          ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_ARCHIVE |
                                          ce::FILE_ATTRIBUTE_DIRECTORY;

// How a segment is compressed: the only segment of a file, deflated as a whole
// stream; one of several, deflated to end on a byte boundary without ending the
// stream; or stored as it is.
enum class SegmentKind { kWhole, kPart, kStored };

struct Segment {
  SegmentKind kind = SegmentKind::kWhole;
  std::vector<std::byte> bytes;  // read; after compression, what is written
  std::size_t length = 0;        // bytes read
  std::uint32_t crc = 0;         // of the bytes read
  bool failed = false;           // compression failed
  bool done = false;             // compressed; under the pool's lock while threads run
};
using SegmentPtr = std::shared_ptr<Segment>;

// The deflate states of one thread.
class Compressor {
 public:
  ~Compressor() {
    if (scanReady_) inflateEnd(&scan_);
  }

  void Run(Segment& segment) {
    segment.length = segment.bytes.size();
    segment.crc = libdeflate_crc32(0, segment.bytes.data(), segment.length);
    if (segment.kind == SegmentKind::kStored) return;
    if (Incompressible(segment)) {
      segment.failed = !StoreInBlocks(segment);
    } else if (segment.kind == SegmentKind::kWhole) {
      segment.failed = !Deflate(segment);
    } else {
      segment.failed = !Deflate(segment) || !MakeContinuable(segment.bytes);
    }
  }

 private:
  struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
  };

  // Deflates the segment on its own, as a whole stream.
  bool Deflate(Segment& segment) {
    if (!deflater_) deflater_.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!deflater_) return false;
    out_.resize(libdeflate_deflate_compress_bound(deflater_.get(), segment.length));
    const std::size_t produced =
        libdeflate_deflate_compress(deflater_.get(), segment.bytes.data(), segment.length, out_.data(), out_.size());
    if (produced == 0) return false;
    segment.bytes.assign(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(produced));
    return true;
  }

  // Pictures, music and film: the start of the segment does not shrink even by
  // a sixty-fourth at the fastest level. Level 6 would end in stored blocks as
  // well, at a hundred times the cost.
  bool Incompressible(const Segment& segment) {
    if (segment.length < kProbeMinimum) return false;
    if (!prober_) prober_.reset(libdeflate_alloc_compressor(1));
    if (!prober_) return false;
    probe_.resize(libdeflate_deflate_compress_bound(prober_.get(), kProbeSize));
    const std::size_t produced =
        libdeflate_deflate_compress(prober_.get(), segment.bytes.data(), kProbeSize, probe_.data(), probe_.size());
    return produced == 0 || produced >= kProbeSize - kProbeSize / 64;
  }

  // Puts the segment into stored blocks, of which only a whole segment's last is final.
  bool StoreInBlocks(Segment& segment) {
    constexpr std::size_t kBlock = 0xFFFF;
    out_.clear();
    for (std::size_t at = 0; at < segment.length; at += kBlock) {
      const std::size_t size = std::min(kBlock, segment.length - at);
      const bool final = segment.kind == SegmentKind::kWhole && at + size == segment.length;
      const auto length = static_cast<std::uint32_t>(size), inverse = 0xFFFFu & ~length;
      for (std::uint32_t byte : {final ? 1u : 0u, length & 0xFFu, length >> 8, inverse & 0xFFu, inverse >> 8}) {
        out_.push_back(static_cast<std::byte>(byte));
      }
      out_.insert(out_.end(), segment.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  segment.bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    segment.bytes.assign(out_.begin(), out_.end());
    return true;
  }

  // Turns a whole deflate stream into one that the next segment's stream can
  // follow: clears the final flag of its last block and, when that block ends
  // inside a byte, pads to the byte boundary with an empty stored block. Where
  // the last block begins and ends is found by inflating the stream block by
  // block, which costs a fraction of deflating it.
  bool MakeContinuable(std::vector<std::byte>& stream) {
    if (!scanReady_) {
      if (inflateInit2(&scan_, -MAX_WBITS) != Z_OK) return false;
      scanReady_ = true;
    } else if (inflateReset(&scan_) != Z_OK) {
      return false;
    }
    scan_.next_in = reinterpret_cast<Bytef*>(stream.data());
    scan_.avail_in = static_cast<uInt>(stream.size());
    std::size_t headerByte = 0;  // where the final flag of the block being inflated is
    unsigned headerBit = 1;
    for (;;) {
      scan_.next_out = discard_.data();
      scan_.avail_out = static_cast<uInt>(discard_.size());
      if (inflate(&scan_, Z_BLOCK) != Z_OK) return false;
      if (!(scan_.data_type & 128)) continue;  // inside a block still
      if (scan_.data_type & 64) break;          // the final block has ended
      // A block ended; the next one's header follows it.
      const std::size_t used = stream.size() - scan_.avail_in;
      const unsigned unused = static_cast<unsigned>(scan_.data_type & 7);
      headerByte = unused ? used - 1 : used;
      headerBit = unused ? 0x100u >> unused : 1u;
    }
    if (scan_.avail_in != 0 || headerByte >= stream.size()) return false;
    stream[headerByte] &= static_cast<std::byte>(~headerBit);
    const unsigned unused = static_cast<unsigned>(scan_.data_type & 7);
    if (unused != 0) {
      stream.back() &= static_cast<std::byte>(0xFFu >> unused);
      // Three zero bits start a stored block; when they do not fit, a zero byte holds the rest.
      if (unused < 3) stream.push_back(std::byte{0});
      for (std::byte b : {std::byte{0}, std::byte{0}, std::byte{0xFF}, std::byte{0xFF}}) stream.push_back(b);
    }
    return true;
  }

  std::unique_ptr<libdeflate_compressor, CompressorFree> deflater_;
  std::unique_ptr<libdeflate_compressor, CompressorFree> prober_;
  std::vector<std::byte> probe_;
  std::vector<std::byte> out_;  // room for the deflated bytes, kept between segments
  z_stream scan_{};
  bool scanReady_ = false;
  std::array<Bytef, 32 * 1024> discard_{};  // inflated bytes of the scan, not needed
};

// Compressor threads taking segments in the order they come. The threads are
// the device's own; they run until the pool is destroyed.
class CompressorPool {
 public:
  explicit CompressorPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
      if (ce::ThreadHandle thread = ce::CreateThread([this] { return Work(); })) threads_.push_back(thread);
    }
  }
  ~CompressorPool() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    for (ce::ThreadHandle thread : threads_) {
      ce::WaitForSingleObject(thread, ce::INFINITE);
      ce::CloseHandle(thread);
    }
  }
  CompressorPool(const CompressorPool&) = delete;
  CompressorPool& operator=(const CompressorPool&) = delete;

  // False when no thread could be started; the caller then compresses itself.
  bool Running() const { return !threads_.empty(); }

  void Submit(SegmentPtr segment) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(segment));
    }
    work_.notify_one();
  }

  bool Done(const Segment& segment) {
    std::lock_guard lock(mutex_);
    return segment.done;
  }

  void WaitFor(const Segment& segment) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return segment.done; });
  }

 private:
  std::uint32_t Work() {
    Compressor compressor;
    for (;;) {
      SegmentPtr segment;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return 0;
        segment = std::move(queue_.front());
        queue_.pop_front();
      }
      compressor.Run(*segment);
      {
        std::lock_guard lock(mutex_);
        segment->done = true;
      }
      finished_.notify_all();
    }
  }

  ce::CriticalSection mutex_;
  ce::ConditionVariable work_;
  ce::ConditionVariable finished_;
  std::deque<SegmentPtr> queue_;
  bool closing_ = false;
  std::vector<ce::ThreadHandle> threads_;
};

// One step of the archive waiting to be written, in the order of adding.
struct Step {
  enum class Kind { kFolder, kFileStart, kSegment, kFileEnd, kAfter };
  explicit Step(Kind k) : kind(k) {}
  Kind kind;
  std::string name;  // UTF-8, for kFolder and kFileStart
  ce::FindData data;
  bool withTimes = true;
  bool deflated = false;
  SegmentPtr segment;
  std::function<void()> after;
};

}  // namespace

struct ZipWriter {
  zipFile zip = nullptr;
  std::u16string path;
  std::uint64_t entries = 0;
  bool failed = false;  // a write failed; the archive is not whole
  std::size_t threads = 0;
  std::deque<Step> pending;
  std::size_t inFlight = 0;  // bytes read and not yet written
  std::vector<std::byte> piece = std::vector<std::byte>(kPieceSize);
  // The file entry being written.
  bool entryOpen = false;
  bool entryWhole = false;
  std::uint64_t entrySize = 0;
  uLong entryCrc = 0;
  Compressor compressor;  // when there are no threads
  std::unique_ptr<CompressorPool> pool;  // started with the first segment

  ~ZipWriter() { pool.reset(); }  // the threads end before the segments they hold go
};

void ZipWriterCloser::operator()(ZipWriter* writer) const {
  writer->pool.reset();
  if (writer->zip) zipClose(writer->zip, nullptr);
  delete writer;
}

namespace {

// name as UTF-8 with / between components, folders ending in /.
std::string EntryName(std::u16string_view name, bool folder) {
  std::string entry = ce::ToUtf8(name);
  for (char& c : entry) {
    if (c == '\\') c = '/';
  }
  if (folder && (entry.empty() || entry.back() != '/')) entry.push_back('/');
  return entry;
}

// Opens the entry name with the header fields of the object described by data;
// without times (a folder whose own is unknown) the entry gets no "UT" field and
// the earliest DOS date, rather than times that were never the folder's.
bool OpenEntry(zipFile zip, const std::string& name, const ce::FindData& data, bool deflated, bool raw,
               bool withTimes = true) {
  zip_fileinfo info{};
  info.dosDate = DosTimeFromFileTime(data.lastWriteTime);
  info.external_fa = data.attributes & kKeptAttributes;
  const UtField local = MakeUtField(data.lastWriteTime, data.lastAccessTime, data.creationTime, true);
  const UtField central = MakeUtField(data.lastWriteTime, data.lastAccessTime, data.creationTime, false);
  const uInt localSize = withTimes ? static_cast<uInt>(local.size) : 0;
  const uInt centralSize = withTimes ? static_cast<uInt>(central.size) : 0;
  const int zip64 = data.size >= 0xffffffffull ? 1 : 0;
  return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, withTimes ? local.bytes.data() : nullptr, localSize,
                                 withTimes ? central.bytes.data() : nullptr, centralSize, nullptr,
                                 deflated ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, 8,
                                 Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByFat, kUtf8Names, zip64) == ZIP_OK;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && ce::CompareNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

// Reads up to one segment from the source, a piece at a time; ended when the
// file ended, a read failed or a stop was requested.
std::vector<std::byte> ReadSegment(ZipWriter& archive, ce::FileHandle source, std::uint64_t sizeHint, bool& ended) {
  std::vector<std::byte> bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kSegmentSize, sizeHint)));
  while (bytes.size() < kSegmentSize) {
    std::size_t got = 0;
    const auto piece = std::span(archive.piece).first(std::min(kPieceSize, kSegmentSize - bytes.size()));
    if (ArchiveStopRequested() || !ce::ReadFile(source, piece, &got) || got == 0) {
      ended = true;
      break;
    }
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return bytes;
}

void Submit(ZipWriter& archive, SegmentPtr segment) {
  if (!archive.pool && archive.threads > 0) {
    archive.pool = std::make_unique<CompressorPool>(archive.threads);
    if (!archive.pool->Running()) archive.threads = 0;
  }
  if (archive.threads == 0) {
    archive.compressor.Run(*segment);
    segment->done = true;
  } else {
    archive.pool->Submit(segment);
  }
}

bool SegmentDone(ZipWriter& archive, const Segment& segment, bool wait) {
  if (archive.threads == 0) return true;
  if (wait) {
    archive.pool->WaitFor(segment);
    return true;
  }
  return archive.pool->Done(segment);
}

void Fail(ZipWriter& archive, bool ok) {
  if (!ok) archive.failed = true;
}

// Writes the first queued step; false (and nothing written) when it is a segment
// still being compressed and wait is false.
bool WriteFront(ZipWriter& archive, bool wait) {
  Step& step = archive.pending.front();
  switch (step.kind) {
    case Step::Kind::kFolder:
      if (OpenEntry(archive.zip, step.name, step.data, false, false, step.withTimes)) {
        ++archive.entries;
        Fail(archive, zipCloseFileInZip(archive.zip) == ZIP_OK);
      } else {
        archive.failed = true;
      }
      break;
    case Step::Kind::kFileStart:
      archive.entryOpen = OpenEntry(archive.zip, step.name, step.data, step.deflated, true);
      Fail(archive, archive.entryOpen);
      if (archive.entryOpen) ++archive.entries;
      archive.entryWhole = false;
      archive.entrySize = 0;
      archive.entryCrc = crc32(0, nullptr, 0);
      break;
    case Step::Kind::kSegment: {
      Segment& segment = *step.segment;
      if (!SegmentDone(archive, segment, wait)) return false;
      archive.inFlight -= segment.length;
      if (!archive.entryOpen) break;
      Fail(archive, !segment.failed);
      if (!segment.bytes.empty()) {
        Fail(archive, zipWriteInFileInZip(archive.zip, segment.bytes.data(),
                                          static_cast<unsigned>(segment.bytes.size())) == ZIP_OK);
      }
      archive.entryCrc = crc32_combine(archive.entryCrc, segment.crc, static_cast<z_off_t>(segment.length));
      archive.entrySize += segment.length;
      archive.entryWhole = archive.entryWhole || segment.kind == SegmentKind::kWhole;
      break;
    }
    case Step::Kind::kFileEnd:
      if (!archive.entryOpen) break;
      if (step.deflated && !archive.entryWhole) {
        Fail(archive, zipWriteInFileInZip(archive.zip, kFinalBlock.data(), kFinalBlock.size()) == ZIP_OK);
      }
      Fail(archive, zipCloseFileInZipRaw64(archive.zip, archive.entrySize, archive.entryCrc) == ZIP_OK);
      archive.entryOpen = false;
      break;
    case Step::Kind::kAfter:
      step.after();
      break;
  }
  archive.pending.pop_front();
  return true;
}

// Writes the queued steps that are ready, in order.
void WriteReady(ZipWriter& archive) {
  while (!archive.pending.empty() && WriteFront(archive, false)) {
  }
}

void Queue(ZipWriter& archive, Step step) {
  if (step.kind == Step::Kind::kSegment) {
    const std::size_t limit = kInFlightPerThread * std::max<std::size_t>(archive.threads, 1);
    while (!archive.pending.empty() && archive.inFlight + step.segment->bytes.size() > limit) {
      WriteFront(archive, true);
    }
    archive.inFlight += step.segment->bytes.size();
    Submit(archive, step.segment);
  }
  while (archive.pending.size() >= kPendingLimit) WriteFront(archive, true);
  archive.pending.push_back(std::move(step));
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

std::size_t DefaultZipThreads() {
  const std::uint32_t cores = ce::GetNumberOfProcessors();
  return cores <= 1 ? 0 : std::min<std::uint32_t>(cores, 4);
}

ZipWriterPtr CreateZipArchive(std::u16string_view path, std::size_t threads) {
  ZipWriterPtr archive(new ZipWriter);
  archive->path = path;
  archive->threads = threads;
  zlib_filefunc64_def io;
  DeviceZipFiles().fillArchiveIo(&io);
  archive->zip = zipOpen2_64(&archive->path, APPEND_STATUS_CREATE, nullptr, &io);
  if (!archive->zip) return nullptr;
  return archive;
}

int ZipAddFolder(ZipWriter* archive, std::u16string_view name, std::u16string_view sourcePath) {
  if (!archive) return 0;
  Step step(Step::Kind::kFolder);
  step.withTimes = !sourcePath.empty() && ce::GetFileInformation(sourcePath, step.data);
  if (!step.withTimes) step.data = ce::FindData{};
  step.data.attributes = ce::FILE_ATTRIBUTE_DIRECTORY;
  step.data.size = 0;
  step.name = EntryName(name, true);
  Queue(*archive, std::move(step));
  WriteReady(*archive);
  return 1;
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
  const bool deflated = !IsStoredName(name);
  Step start(Step::Kind::kFileStart);
  start.name = EntryName(name, false);
  start.data = data;
  start.deflated = deflated;
  Queue(*archive, std::move(start));

  // A segment is known to be the file's last once the next read finds nothing more.
  std::uint64_t remaining = data.size;
  bool ended = false;
  std::vector<std::byte> bytes = ReadSegment(*archive, source, remaining + 1, ended);
  for (bool first = true;; first = false) {
    remaining -= std::min<std::uint64_t>(remaining, bytes.size());
    std::vector<std::byte> next;
    if (!ended) next = ReadSegment(*archive, source, remaining + 1, ended);
    const bool last = next.empty();
    auto segment = std::make_shared<Segment>();
    segment->kind = !deflated ? SegmentKind::kStored : first && last ? SegmentKind::kWhole : SegmentKind::kPart;
    segment->bytes = std::move(bytes);
    Step step(Step::Kind::kSegment);
    step.segment = std::move(segment);
    Queue(*archive, std::move(step));
    if (last) break;
    bytes = std::move(next);
  }
  ce::CloseHandle(source);
  Step end(Step::Kind::kFileEnd);
  end.deflated = deflated;
  Queue(*archive, std::move(end));
  WriteReady(*archive);
  return 1;
}

void ZipAfterEntries(ZipWriter* archive, const std::function<void()>& done) {
  if (!archive) {
    done();
    return;
  }
  Step step(Step::Kind::kAfter);
  step.after = done;
  Queue(*archive, std::move(step));
  WriteReady(*archive);
}

void ZipFinishEntries(ZipWriter* archive) {
  if (!archive) return;
  while (!archive->pending.empty()) WriteFront(*archive, true);
}

int CloseZipArchive(ZipWriterPtr& archive) {
  if (!archive) return 0;
  ZipFinishEntries(archive.get());
  archive->pool.reset();
  int result = zipClose(archive->zip, nullptr) == ZIP_OK && !archive->failed ? 1 : 0;
  archive->zip = nullptr;
  if (result && archive->entries >= 0xffff && !AddZip64EndRecords(archive->path, archive->entries)) result = 0;
  archive.reset();
  return result;
}

}  // namespace uvo
