#include "platform/kernel/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/threads.h"

namespace ce {
namespace {
namespace fs = std::filesystem;
using host::HostFailure;

// One open device file, behind both stream and file handles.
struct OpenFile {
  std::mutex mutex;
  int fd = -1;
  fs::path host;
  bool canRead = false;
  bool canWrite = false;
  bool append = false;
  bool atEnd = false;
  bool failed = false;
  host::Volume volume;  // where a file opened for writing takes its room
  std::int64_t size = 0;
  // The descriptor's offset, which only this file's reads, writes and seeks move
  // (a write in append mode leaves it at the end).
  std::int64_t position = 0;
  // When this open made the file and stored no record for it yet: its creation
  // time, stored at closing unless one is set before (one store instead of two
  // for a file whose times are set).
  std::optional<struct timespec> madeAt;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

struct OpenRequest {
  bool read = false;
  bool write = false;
  bool create = false;
  bool truncate = false;
  bool exclusive = false;  // fails with 80 when the file exists
  bool append = false;
  std::uint32_t attributes = 0;
};

std::mutex tableMutex;
std::map<std::uint32_t, std::shared_ptr<OpenFile>> openFiles;
std::uint32_t nextHandle = 1;

std::shared_ptr<OpenFile> Find(std::uint32_t handle);

// Runs fn on the open file of a handle, under the file's lock; failure when the
// handle names no open file.
template <class Failure, class Fn>
auto WithFile(std::uint32_t handle, Failure failure, Fn fn) -> decltype(fn(std::declval<OpenFile&>())) {
  auto f = Find(handle);
  if (!f) return failure;
  std::lock_guard lock(f->mutex);
  return fn(*f);
}

std::shared_ptr<OpenFile> Find(std::uint32_t handle) {
  std::lock_guard lock(tableMutex);
  auto it = openFiles.find(handle);
  if (it == openFiles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

std::uint32_t Fail(std::uint32_t code) {
  SetLastError(code);
  return 0;
}

// Opens path as the request says and enters it in the table; 0 with the last
// error set on failure. *existed tells whether the file was there before.
std::uint32_t OpenObject(std::u16string_view path, const OpenRequest& request, bool* existed) {
  std::optional<host::ResolvedPath> r = host::Resolve(path);
  if (!r) return 0;
  if (!r->folderExists) return Fail(ERROR_PATH_NOT_FOUND);
  if (r->area == host::PathArea::Root || r->cardFolder) return Fail(ERROR_ACCESS_DENIED);
  bool exists = r->exists;
  if (exists && r->isFolder) return Fail(ERROR_ACCESS_DENIED);
  if (host::IsHeldOpen(*r)) return Fail(ERROR_SHARING_VIOLATION);
  const bool modifies = request.write || request.truncate;
  if (exists && request.exclusive) return Fail(ERROR_FILE_EXISTS);
  if (exists && modifies && host::IsRunningProgramFile(*r)) return Fail(ERROR_SHARING_VIOLATION);
  fs::path hostFile = r->hostPath;
  if (exists && modifies) {
    if (r->area == host::PathArea::Rom) {
      // Replacing a ROM file creates the RAM file that hides it; changing it in place cannot be done.
      if (!(request.create && request.truncate)) return Fail(ERROR_ACCESS_DENIED);
      exists = false;
      hostFile = r->writePath;
    } else if (host::AttributesOf(*r) & FILE_ATTRIBUTE_READONLY) {
      return Fail(ERROR_ACCESS_DENIED);
    }
  }
  if (!exists && !request.create) return Fail(ERROR_FILE_NOT_FOUND);
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= request.read && modifies ? O_RDWR : (modifies ? O_WRONLY : O_RDONLY);
  if (request.create) flags |= O_CREAT;
  if (request.truncate) flags |= O_TRUNC;
  if (request.append) flags |= O_APPEND;
  // A new file is new: one made meanwhile by another program is not taken over.
  if (request.exclusive && !exists) flags |= O_EXCL;
  int fd = ::open(hostFile.c_str(), flags, 0644);
  if (fd < 0 && errno == ENOENT && !exists && request.create) {
    // In a folder that is only in ROM so far: its RAM folder is made first.
    std::error_code ec;
    fs::create_directories(hostFile.parent_path(), ec);
    fd = ::open(hostFile.c_str(), flags, 0644);
  }
  if (fd < 0 && errno == EEXIST && (flags & O_EXCL)) return Fail(ERROR_FILE_EXISTS);
  if (fd < 0) return Fail(HostFailure("open", hostFile, errno, ERROR_ACCESS_DENIED));
  if (flags & O_EXCL) host::NoteFileMade(hostFile);
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->host = hostFile;
  file->canRead = request.read;
  file->canWrite = request.write;
  file->append = request.append;
  if (!exists) {
    const struct timespec now = host::HostNow();
    // A file made by this very open (exclusively) stores nothing yet: values
    // that read back the same as nothing need no store, and its record is
    // written once, at closing or when its times are set.
    const bool fresh = (flags & O_EXCL) != 0;
    if ((request.attributes & ~FILE_ATTRIBUTE_NORMAL) && !(fresh && host::ReadsAsUnstored(request.attributes))) {
      host::StampNewObject(hostFile, fd, now, request.attributes);
    } else {
      file->madeAt = now;
    }
  }
  struct stat st {};
  if (!(flags & O_EXCL) && ::fstat(fd, &st) == 0) file->size = st.st_size;  // a file made just now is empty
  if (request.write) file->volume = host::VolumeOf(*r);
  if (existed) *existed = exists;
  std::lock_guard lock(tableMutex);
  const std::uint32_t handle = nextHandle++;
  if (nextHandle == 0) nextHandle = 1;
  openFiles[handle] = std::move(file);
  return handle;
}

bool ParseMode(std::string_view mode, OpenRequest* request) {
  if (mode.empty()) return false;
  switch (mode[0]) {
    case 'r': request->read = true; break;
    case 'w': request->write = request->create = request->truncate = true; break;
    case 'a': request->write = request->create = request->append = true; break;
    default: return false;
  }
  for (char c : mode.substr(1)) {
    if (c == '+') {
      request->read = request->write = true;
    } else if (c != 'b' && c != 't') {
      return false;
    }
  }
  return true;
}

std::size_t Read(OpenFile& f, std::span<std::byte> buffer) {
  if (!f.canRead) {
    f.failed = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = host::CurrentHostFileOps().read(f.fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f.failed = true;
      SetLastError(HostFailure("read", f.host, errno, ERROR_READ_FAULT));
      break;
    }
    if (n == 0) {
      f.atEnd = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  f.position += static_cast<std::int64_t>(done);
  return done;
}

// Writes at the position (the end in append mode); past the volume's capacity
// only what fits is written and the write fails with 112.
std::size_t Write(OpenFile& f, std::span<const std::byte> bytes) {
  if (!f.canWrite) {
    f.failed = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const std::int64_t pos = f.append ? f.size : f.position;
  std::size_t allowed = bytes.size();
  const std::int64_t end = pos + static_cast<std::int64_t>(bytes.size());
  const std::uint64_t growth = end > f.size ? static_cast<std::uint64_t>(end - f.size) : 0;
  allowed -= static_cast<std::size_t>(growth - host::TakeRoom(f.volume, growth));
  std::uint32_t error = ERROR_DISK_FULL;
  const std::size_t written = host::WriteAll(f.fd, f.host, bytes.first(allowed), &error);
  const std::int64_t newEnd = pos + static_cast<std::int64_t>(written);
  f.position = newEnd;
  if (newEnd > f.size) f.size = newEnd;
  if (written < bytes.size()) {
    f.failed = true;
    SetLastError(error);
  }
  return written;
}

bool Seek(OpenFile& f, std::int64_t offset, SeekOrigin origin, std::int64_t* position) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : (origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END);
  // Already there: no need to ask the host (in append mode a write by another
  // program may have moved the end, so the host is always asked).
  const bool there = !f.append && ((origin == SeekOrigin::Begin && offset == f.position) ||
                                   (origin == SeekOrigin::Current && offset == 0));
  const off_t at = there ? f.position : ::lseek(f.fd, offset, whence);
  if (at < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  f.atEnd = false;
  f.position = at;
  if (position) *position = at;
  return true;
}

bool Flush(OpenFile& f) {
  if (!f.canWrite) return true;
  if (host::CurrentHostFileOps().fsync(f.fd) == 0) return true;
  f.failed = true;
  SetLastError(HostFailure("fsync", f.host, errno, ERROR_WRITE_FAULT));
  return false;
}

bool Close(std::uint32_t handle) {
  std::shared_ptr<OpenFile> f;
  {
    std::lock_guard lock(tableMutex);
    auto it = openFiles.find(handle);
    if (it == openFiles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    f = std::move(it->second);
    openFiles.erase(it);
  }
  std::lock_guard lock(f->mutex);
  const int fd = f->fd;
  f->fd = -1;
  if (f->madeAt) host::StampNewObject(f->host, fd, *f->madeAt);
  if (::close(fd) == 0) return true;
  SetLastError(HostFailure("close", f->host, errno, ERROR_WRITE_FAULT));
  return false;
}

}  // namespace

StreamHandle OpenStream(std::u16string_view path, std::string_view mode) {
  OpenRequest request;
  if (!ParseMode(mode, &request)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return StreamHandle{OpenObject(path, request, nullptr)};
}

std::size_t ReadStream(StreamHandle stream, std::span<std::byte> buffer) {
  CheckThreadTermination();
  return WithFile(stream.value, 0, [&](OpenFile& opened) { return Read(opened, buffer); });
}

std::size_t WriteStream(StreamHandle stream, std::span<const std::byte> bytes) {
  CheckThreadTermination();
  return WithFile(stream.value, 0, [&](OpenFile& opened) { return Write(opened, bytes); });
}

bool SeekStream(StreamHandle stream, std::int64_t offset, SeekOrigin origin) {
  return WithFile(stream.value, false, [&](OpenFile& opened) { return Seek(opened, offset, origin, nullptr); });
}

std::int64_t TellStream(StreamHandle stream) {
  return WithFile(stream.value, -1, [&](OpenFile& opened) { return ::lseek(opened.fd, 0, SEEK_CUR); });
}

bool StreamAtEnd(StreamHandle stream) {
  return WithFile(stream.value, false, [&](OpenFile& opened) { return opened.atEnd; });
}

bool StreamHasError(StreamHandle stream) {
  return WithFile(stream.value, true, [&](OpenFile& opened) { return opened.failed; });
}

bool FlushStream(StreamHandle stream) {
  return WithFile(stream.value, false, [&](OpenFile& opened) { return Flush(opened); });
}

bool CloseStream(StreamHandle stream) { return Close(stream.value); }

FileHandle CreateFile(std::u16string_view path, std::uint32_t access, std::uint32_t disposition,
                      std::uint32_t attributes) {
  OpenRequest request;
  request.read = (access & GENERIC_READ) != 0 || (access & GENERIC_WRITE) == 0;
  request.write = (access & GENERIC_WRITE) != 0;
  request.attributes = attributes;
  switch (disposition) {
    case CREATE_NEW: request.create = request.exclusive = true; break;
    case CREATE_ALWAYS: request.create = request.truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: request.create = true; break;
    case TRUNCATE_EXISTING: request.truncate = true; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return {};
  }
  if (disposition == TRUNCATE_EXISTING && !request.write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  bool existed = false;
  const FileHandle handle{OpenObject(path, request, &existed)};
  // As on the device: success over an existing file reports 183.
  if (handle && existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) {
    SetLastError(ERROR_ALREADY_EXISTS);
  } else if (handle) {
    SetLastError(ERROR_SUCCESS);
  }
  return handle;
}

bool ReadFile(FileHandle file, std::span<std::byte> buffer, std::size_t* bytesRead) {
  CheckThreadTermination();
  if (bytesRead) *bytesRead = 0;
  auto f = Find(file.value);
  if (!f) return false;
  std::lock_guard lock(f->mutex);
  const std::size_t n = Read(*f, buffer);
  if (bytesRead) *bytesRead = n;
  return !(n < buffer.size() && !f->atEnd);
}

bool WriteFile(FileHandle file, std::span<const std::byte> bytes, std::size_t* bytesWritten) {
  CheckThreadTermination();
  if (bytesWritten) *bytesWritten = 0;
  auto f = Find(file.value);
  if (!f) return false;
  std::lock_guard lock(f->mutex);
  const std::size_t n = Write(*f, bytes);
  if (bytesWritten) *bytesWritten = n;
  return n == bytes.size();
}

bool SetFilePointer(FileHandle file, std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition) {
  return WithFile(file.value, false, [&](OpenFile& opened) { return Seek(opened, offset, origin, newPosition); });
}

std::int64_t GetFileSize(FileHandle file) {
  auto f = Find(file.value);
  if (!f) return -1;
  std::lock_guard lock(f->mutex);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(HostFailure("fstat", f->host, errno, ERROR_READ_FAULT));
    return -1;
  }
  return st.st_size;
}

bool SetEndOfFile(FileHandle file) {
  auto f = Find(file.value);
  if (!f) return false;
  std::lock_guard lock(f->mutex);
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  const std::uint64_t growth = pos > f->size ? static_cast<std::uint64_t>(pos - f->size) : 0;
  const std::uint64_t taken = host::TakeRoom(f->volume, growth);
  if (taken < growth || ::ftruncate(f->fd, pos) != 0) {
    host::GiveBackRoom(f->volume, taken);
    SetLastError(taken < growth ? ERROR_DISK_FULL : HostFailure("ftruncate", f->host, errno, ERROR_WRITE_FAULT));
    return false;
  }
  if (pos < f->size) host::GiveBackRoom(f->volume, static_cast<std::uint64_t>(f->size - pos));
  f->size = pos;
  return true;
}

bool FlushFileBuffers(FileHandle file) {
  return WithFile(file.value, false, [&](OpenFile& opened) { return Flush(opened); });
}

bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite) {
  auto f = Find(file.value);
  if (!f) return false;
  std::lock_guard lock(f->mutex);
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!host::StoreTimes(f->host, f->fd, creation, lastAccess, lastWrite, f->madeAt.has_value())) return false;
  if (creation) f->madeAt.reset();
  return true;
}

bool CloseHandle(FileHandle file) { return Close(file.value); }

bool TruncateFile(std::u16string_view path, std::int64_t size) {
  const FileHandle file = CreateFile(path, GENERIC_WRITE, OPEN_EXISTING, 0);
  if (!file) return false;
  const bool cut = SetFilePointer(file, size, SeekOrigin::Begin, nullptr) && SetEndOfFile(file);
  return CloseHandle(file) && cut;
}

}  // namespace ce
