/*
 * Carries out the ZipFileSystem table with kernel calls. Archive IO runs through minizip's
 * callbacks, which share one DeviceStream from DeviceOpen to DeviceClose: seeks only move its
 * logical position, and the file itself is positioned when bytes are really read or written.
 * Extracted files take another path, straight to kernel handles without this buffer. Failures
 * there are left in the thread's last error, which LastError puts into words, so no other kernel
 * call may come in between.
 */
#include "archive/zip_files.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"

namespace uvo {
namespace {

// minizip reads header fields a byte at a time and writes them a few bytes at a
// time; one buffer per open archive turns that into whole-block kernel calls.
constexpr std::size_t kStreamBufferSize = 64 * 1024;

// A stream either reads or writes for its whole life. The buffer stands for the file range from
// bufferStart up to bufferStart + bufferLength; position may lie outside it, and the next read or
// write sorts that out.
struct DeviceStream {
  ce::StreamHandle handle;
  bool writing = false;
  bool failed = false;
  std::int64_t position = 0;     // where minizip stands
  std::int64_t bufferStart = 0;  // file offset of buffer[0]
  std::size_t bufferLength = 0;  // bytes read ahead, or bytes waiting to be written
  std::vector<std::byte> buffer = std::vector<std::byte>(kStreamBufferSize);
  // Reading, the buffer used before the current one: minizip reads the central
  // directory and each entry's local header in turn through one stream, and a
  // buffer for each keeps both runs from reading the file again.
  std::int64_t spareStart = 0;
  std::size_t spareLength = 0;
  // Stays empty until a read first fills a buffer, so an archive being written does not pay for a
  // second one.
  std::vector<std::byte> spare;
};

DeviceStream& Stream(voidpf stream) { return *static_cast<DeviceStream*>(stream); }

// Seeks before each write because the file's own position does not follow the stream's. A failure
// is remembered in failed, which is never cleared, so it still shows at the next Flush,
// DeviceError and DeviceClose.
bool WriteAt(DeviceStream& s, std::int64_t offset, std::span<const std::byte> bytes) {
  if (!ce::SeekStream(s.handle, offset, ce::SeekOrigin::Begin) || ce::WriteStream(s.handle, bytes) != bytes.size()) {
    s.failed = true;
    return false;
  }
  return true;
}

bool Flush(DeviceStream& s) {
  // With nothing waiting, the answer is still false after an earlier failure; DeviceWrite and
  // DeviceClose rely on that.
  if (!s.writing || s.bufferLength == 0) return !s.failed;
  const bool ok = WriteAt(s, s.bufferStart, std::span(s.buffer).first(s.bufferLength));
  // Emptied even after a failure: the bytes are not tried again, and failed keeps the loss on
  // record.
  s.bufferLength = 0;
  return ok;
}

voidpf ZCALLBACK DeviceOpen(voidpf, const void* filename, int mode) {
  const auto& path = *static_cast<const std::u16string*>(filename);
  auto stream = std::make_unique<DeviceStream>();
  stream->writing = (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0;
  stream->handle = ce::OpenStream(path, stream->writing ? "wb" : "rb");
  // On success minizip holds the stream until DeviceClose takes it back; on failure the unique_ptr
  // frees it.
  return stream->handle ? stream.release() : nullptr;
}

uLong ZCALLBACK DeviceRead(voidpf, voidpf stream, void* buf, uLong size) {
  DeviceStream& s = Stream(stream);
  if (s.writing) return 0;
  auto* out = static_cast<std::byte*>(buf);
  uLong done = 0;
  // Each round copies from the buffer, swaps in the spare or refills, and then looks again. With
  // bytes 0 to 65535 buffered, reading 1000 bytes at 65000 copies 536, refills at 65536 and copies
  // the other 464.
  while (done < size) {
    const std::int64_t end = s.bufferStart + static_cast<std::int64_t>(s.bufferLength);
    if (s.position >= s.bufferStart && s.position < end) {
      const auto n = std::min<std::size_t>(static_cast<std::size_t>(end - s.position), size - done);
      std::copy_n(s.buffer.data() + (s.position - s.bufferStart), n, out + done);
      done += static_cast<uLong>(n);
      s.position += static_cast<std::int64_t>(n);
      continue;
    }
    if (s.position >= s.spareStart && s.position < s.spareStart + static_cast<std::int64_t>(s.spareLength)) {
      // Bytes, start and length must change places together, or the buffer would be taken for
      // another part of the file. The next round then finds position in the buffer.
      std::swap(s.buffer, s.spare);
      std::swap(s.bufferStart, s.spareStart);
      std::swap(s.bufferLength, s.spareLength);
      continue;
    }
    if (!ce::SeekStream(s.handle, s.position, ce::SeekOrigin::Begin)) break;
    if (size - done >= s.buffer.size()) {  // large reads bypass the buffer
      // One read settles it, full or short; both buffers keep their contents and stay valid for
      // later reads.
      const std::size_t got = ce::ReadStream(s.handle, {out + done, size - done});
      done += static_cast<uLong>(got);
      s.position += static_cast<std::int64_t>(got);
      break;
    }
    if (s.spare.empty()) s.spare.resize(kStreamBufferSize);
    // The current buffer becomes the spare and the older one is overwritten, so the last two runs
    // stay in memory.
    std::swap(s.buffer, s.spare);
    s.spareStart = s.bufferStart;
    s.spareLength = s.bufferLength;
    s.bufferStart = s.position;
    s.bufferLength = ce::ReadStream(s.handle, s.buffer);
    // End of file or a failed read: the caller gets the bytes copied so far. The empty range
    // matches no position, so a later read asks the file again.
    if (s.bufferLength == 0) break;
  }
  return done;
}

uLong ZCALLBACK DeviceWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  DeviceStream& s = Stream(stream);
  if (!s.writing) return 0;
  std::span<const std::byte> bytes(static_cast<const std::byte*>(buf), size);
  // Only bytes that continue the waiting ones may join them. A write elsewhere, such as going back
  // to fill in a header, sends the waiting bytes out first. An empty buffer also goes through
  // Flush, which refuses every write after a failure.
  const bool appends = s.bufferLength > 0 && s.position == s.bufferStart + static_cast<std::int64_t>(s.bufferLength);
  if (!appends && !Flush(s)) return 0;
  // With 60000 bytes waiting, 10000 more would make 70000, over the 65536 that fit: the 60000 are
  // written and the 10000 start a new buffer.
  if (s.bufferLength + bytes.size() > s.buffer.size()) {
    if (!Flush(s)) return 0;
    if (bytes.size() >= s.buffer.size()) {
      // The flush above has put the earlier bytes in the file, so a block this large can go out
      // directly, in order.
      if (!WriteAt(s, s.position, bytes)) return 0;
      s.position += static_cast<std::int64_t>(size);
      return size;
    }
  }
  if (s.bufferLength == 0) s.bufferStart = s.position;
  std::copy(bytes.begin(), bytes.end(), s.buffer.data() + s.bufferLength);
  s.bufferLength += bytes.size();
  s.position += static_cast<std::int64_t>(size);
  return size;
}

ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(Stream(stream).position); }

long ZCALLBACK DeviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  DeviceStream& s = Stream(stream);
  // Relative seeks may carry a negative offset in the unsigned type; the signed conversion
  // restores it, so -22 from the end of a 100-byte file gives 78.
  std::int64_t target = static_cast<std::int64_t>(offset);
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    target += s.position;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    // Waiting bytes may extend the file, so they must be written before its end is measured.
    if (!Flush(s) || !ce::SeekStream(s.handle, 0, ce::SeekOrigin::End)) return -1;
    target += ce::TellStream(s.handle);
  }
  if (target < 0) return -1;
  // No kernel seek happens here, and a target past the end is accepted; a read there returns 0
  // bytes.
  s.position = target;
  return 0;
}

int ZCALLBACK DeviceClose(voidpf, voidpf stream) {
  std::unique_ptr<DeviceStream> s(static_cast<DeviceStream*>(stream));
  // Must come before the close, while the handle can still take the waiting bytes.
  const bool flushed = Flush(*s);
  // CloseStream stands first in the condition so that the handle is closed even when the flush
  // failed.
  return ce::CloseStream(s->handle) && flushed ? 0 : -1;
}

int ZCALLBACK DeviceError(voidpf, voidpf stream) {
  DeviceStream& s = Stream(stream);
  return s.failed || ce::StreamHasError(s.handle) ? 1 : 0;
}

void FillDeviceIo(zlib_filefunc64_def* io) {
  io->zopen64_file = DeviceOpen;
  io->zread_file = DeviceRead;
  io->zwrite_file = DeviceWrite;
  io->ztell64_file = DeviceTell;
  io->zseek64_file = DeviceSeek;
  io->zclose_file = DeviceClose;
  io->zerror_file = DeviceError;
  // The callbacks ignore this pointer, since all their state is in the stream.
  io->opaque = nullptr;
}

ce::FileHandle ToHandle(ZipOutFile file) { return ce::FileHandle{static_cast<std::uint32_t>(file)}; }

bool CreateFolder(std::u16string_view path) {
  if (ce::CreateDirectory(path)) return true;
  // Creating a folder that exists fails too, so the attributes decide: a folder counts as success,
  // a file of that name or nothing at all does not.
  std::uint32_t attributes = ce::GetFileAttributes(path);
  return attributes != ce::INVALID_FILE_ATTRIBUTES && (attributes & ce::FILE_ATTRIBUTE_DIRECTORY);
}

ZipOutFile CreateNewFile(std::u16string_view path, std::uint32_t attributes) {
  ce::FileHandle file = ce::CreateFile(path, ce::GENERIC_WRITE, ce::CREATE_NEW, attributes);
  return file ? ZipOutFile{file.value} : kNoOutFile;
}

bool WriteOut(ZipOutFile file, std::span<const std::byte> bytes) {
  std::size_t written = 0;
  // A short write counts as a failure, though part of the bytes may then be in the file.
  return ce::WriteFile(ToHandle(file), bytes, &written) && written == bytes.size();
}

// No flush to the medium: a file must survive the program being ended, which
// the written bytes do once the kernel has taken them.
bool CloseOut(ZipOutFile file) { return ce::CloseHandle(ToHandle(file)); }

// The kernel's rename never replaces, so an existing target is deleted first;
// the delete refuses one that is held open, read-only or in ROM (or a folder),
// which then stays in place with the temporary file beside it. A target seen
// free is renamed onto straight away, and deleted only when it has appeared.
bool ReplaceFile(std::u16string_view from, std::u16string_view to, bool toExists) {
  if (!toExists) {
    if (ce::MoveFile(from, to)) return true;
    // Any other failure is returned at once, before a delete could touch the target or replace the
    // error code.
    if (ce::GetLastError() != ce::ERROR_ALREADY_EXISTS) return false;
  }
  // A target that has vanished since the caller looked is no obstacle to the rename.
  if (!ce::DeleteFile(to) && ce::GetLastError() != ce::ERROR_FILE_NOT_FOUND) return false;
  return ce::MoveFile(from, to);
}

bool DeleteOut(std::u16string_view path) { return ce::DeleteFile(path); }

bool SetAttributes(std::u16string_view path, std::uint32_t attributes) {
  return ce::SetFileAttributes(path, attributes);
}

bool SetTimes(ZipOutFile file, const ce::FileTime& creation, const ce::FileTime& lastAccess,
              const ce::FileTime& lastWrite) {
  return ce::SetFileTime(ToHandle(file), &creation, &lastAccess, &lastWrite);
}

std::uint32_t GetAttributes(std::u16string_view path) { return ce::GetFileAttributes(path); }

std::uint64_t FreeSpace(std::u16string_view folder) {
  std::uint64_t free = 0;
  return ce::GetDiskFreeSpaceEx(folder, &free, nullptr, nullptr) ? free : UINT64_MAX;
}

std::vector<ZipListedFile> ListFiles(std::u16string_view folder) {
  std::vector<ZipListedFile> names;
  for (const ce::FindData& data : ce::ListFolder(folder)) {
    if (!(data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY)) names.push_back({data.name, data.size});
  }
  return names;
}

std::string LastError() {
  switch (ce::GetLastError()) {
    case ce::ERROR_FILE_NOT_FOUND: return "not found";
    case ce::ERROR_PATH_NOT_FOUND: return "folder not found";
    case ce::ERROR_ACCESS_DENIED: return "access denied (read-only, in ROM or a card folder)";
    case ce::ERROR_SHARING_VIOLATION: return "in use";
    case ce::ERROR_DISK_FULL: return "disk full";
    case ce::ERROR_FILE_EXISTS:
    case ce::ERROR_ALREADY_EXISTS: return "already exists";
    case ce::ERROR_INVALID_NAME: return "invalid name";
    case ce::ERROR_FILENAME_EXCED_RANGE: return "path too long";
    case ce::ERROR_DIRECTORY: return "not a folder";
    default: return "error " + std::to_string(ce::GetLastError());
  }
}

}  // namespace

const ZipFileSystem& DeviceZipFiles() {
  // The order must match the members of ZipFileSystem. CreateFolder and DeleteOut have the same
  // signature, so swapping them would still compile.
  static const ZipFileSystem files{FillDeviceIo, GetAttributes, CreateFolder, CreateNewFile, WriteOut,
                                   CloseOut, ReplaceFile, DeleteOut, SetAttributes, SetTimes,
                                   FreeSpace, ListFiles, LastError};
  return files;
}

}  // namespace uvo
