/*
 * Gives SQLite a file layer that reads, writes and syncs volume files and their journals through
 * the kernel's host-file operations. Layer builds and registers it once; SQLite then calls Open,
 * which constructs a VolumeFile in memory SQLite provides and points it at kMethods for the later
 * calls. Write takes room on the device volume before a file grows. Lock and Unlock move through
 * SQLite's lock levels with byte-range locks, and VolumeFile remembers the level held. Files other
 * than main databases and their journals go to SQLite's own layer.
 */
#include "platform/objectstore/volume_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <span>
#include <string>

#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/last_error.h"

namespace ce::host {
namespace {

namespace fs = std::filesystem;

// SQLite's lock bytes, as every program locking the same file expects them.
constexpr off_t kPendingByte = 0x40000000;
// The three ranges adjoin: pending at 0x40000000, reserved at 0x40000001, shared from 0x40000002
// to 0x400001FF. Unlock relies on the first two being neighbours.
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// The state of one open file. SQLite owns the memory, so Open constructs it in place and Close
// runs the destructor without freeing anything.
struct VolumeFile {
  sqlite3_file base;  // first: SQLite sees a VolumeFile as a sqlite3_file
  int fd = -1;
  int lock = SQLITE_LOCK_NONE;
  bool journal = false;
  bool folderSynced = false;
  // The end of the file as this connection knows it, against which Write measures growth. FileSize
  // does not use it.
  off_t size = 0;
  // The volume the file takes its room on (a storage card, the RAM file
  // system), found at its first growth.
  Volume volume;
  bool volumeKnown = false;
  std::string path;
};

VolumeFile& File(sqlite3_file* f) { return *reinterpret_cast<VolumeFile*>(f); }

sqlite3_vfs* HostLayer() { return sqlite3_vfs_find("unix"); }

// Locks belong to the open file description (not the process), so two
// connections of one program exclude each other and closing one keeps the
// other's locks; they conflict with the record locks other programs take.
bool SetLock(int fd, short type, off_t start, off_t length) {
  // Zeroing also clears l_pid, which Linux requires to be 0 for the F_OFD commands.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  // F_OFD_SETLK does not wait: a conflicting lock fails at once, and Lock turns that into
  // SQLITE_BUSY so that SQLite decides whether to try again. Only an interrupted call is repeated
  // here.
  while (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Goes back from the host path to the device path and resolves that to find its volume. The result
// is an empty Volume when either step fails.
Volume VolumeOfHostFile(const std::string& path) {
  const std::optional<std::u16string> device = DevicePathOfHostFile(path);
  if (!device) return {};
  const std::optional<ResolvedPath> resolved = Resolve(*device);
  return resolved ? VolumeOf(*resolved) : Volume{};
}

int Close(sqlite3_file* f) {
  VolumeFile& file = File(f);
  ::close(file.fd);
  // An explicit destructor call, because SQLite frees the memory itself; without it the path
  // string would leak.
  file.~VolumeFile();
  return SQLITE_OK;
}

// Reads until the amount is reached or the file ends. Reading 4096 bytes at offset 0 of a
// 1000-byte file gives those 1000 bytes, 3096 zeros and SQLITE_IOERR_SHORT_READ. SQLite requires
// the zeros and does not treat that code as a failed disk.
int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  VolumeFile& file = File(f);
  auto* bytes = static_cast<char*>(data);
  int done = 0;
  if (::lseek(file.fd, offset, SEEK_SET) < 0) return SQLITE_IOERR_READ;
  while (done < amount) {
    const ssize_t n = CurrentHostFileOps().read(file.fd, bytes + done, static_cast<std::size_t>(amount - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      HostFailure("read", file.path, errno, ERROR_READ_FAULT);
      return SQLITE_IOERR_READ;
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  if (done == amount) return SQLITE_OK;
  std::memset(bytes + done, 0, static_cast<std::size_t>(amount - done));
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  VolumeFile& file = File(f);
  const off_t end = offset + amount;
  // Only bytes past the known end need room. With a size of 8192, writing 4096 bytes at 6144 ends
  // at 10240 and grows the file by 2048; a write inside the file needs none.
  const std::uint64_t growth = end > file.size ? static_cast<std::uint64_t>(end - file.size) : 0;
  if (growth > 0 && !file.volumeKnown) {
    file.volume = VolumeOfHostFile(file.path);
    file.volumeKnown = true;
  }
  const std::uint64_t taken = TakeRoom(file.volume, growth);
  // Room is taken whole or not at all: a partial grant goes back, and SQLite learns that the disk
  // is full before any byte is written.
  if (taken < growth) {
    GiveBackRoom(file.volume, taken);
    return SQLITE_FULL;
  }
  if (::lseek(file.fd, offset, SEEK_SET) < 0) return SQLITE_IOERR_WRITE;
  std::uint32_t error = ERROR_WRITE_FAULT;
  const auto bytes = std::span(static_cast<const std::byte*>(data), static_cast<std::size_t>(amount));
  const std::size_t written = WriteAll(file.fd, file.path, bytes, &error);
  // Counts the bytes WriteAll reports as written, not the amount asked for, since a failed write
  // may still have lengthened the file.
  const off_t reached = offset + static_cast<off_t>(written);
  if (reached > file.size) file.size = reached;
  if (written == bytes.size()) return SQLITE_OK;
  return error == ERROR_DISK_FULL ? SQLITE_FULL : SQLITE_IOERR_WRITE;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  VolumeFile& file = File(f);
  // The cut comes first, so a failed ftruncate leaves the tracked size unchanged.
  if (::ftruncate(file.fd, size) != 0) {
    HostFailure("ftruncate", file.path, errno, ERROR_WRITE_FAULT);
    return SQLITE_IOERR_TRUNCATE;
  }
  if (size < file.size) GiveBackRoom(file.volume, static_cast<std::uint64_t>(file.size - size));
  file.size = size;
  return SQLITE_OK;
}

int Sync(sqlite3_file* f, int) {
  VolumeFile& file = File(f);
  if (CurrentHostFileOps().fsync(file.fd) != 0) {
    HostFailure("fsync", file.path, errno, ERROR_WRITE_FAULT);
    return SQLITE_IOERR_FSYNC;
  }
  // A new journal's name must be on disk before the volume relies on it.
  if (file.journal && !file.folderSynced) {
    const int folder = ::open(fs::path(file.path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      const int rc = CurrentHostFileOps().fsync(folder);
      // Saved here because close may overwrite errno before the failure is reported.
      const int err = errno;
      ::close(folder);
      if (rc != 0) {
        HostFailure("fsync", fs::path(file.path).parent_path(), err, ERROR_WRITE_FAULT);
        return SQLITE_IOERR_DIR_FSYNC;
      }
    }
    // The journal's name needs to reach the disk once per open file; later syncs cover only its
    // contents.
    file.folderSynced = true;
  }
  return SQLITE_OK;
}

// Asks the system rather than VolumeFile, since another connection may have changed the file's
// length.
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  struct stat st {};
  if (::fstat(File(f).fd, &st) != 0) return SQLITE_IOERR_FSTAT;
  *size = st.st_size;
  return SQLITE_OK;
}

// Climbs from no lock through SHARED, RESERVED and PENDING to EXCLUSIVE. The stored level changes
// only after the system grants the lock for it, and asking for a level already held or passed does
// nothing.
int Lock(sqlite3_file* f, int level) {
  VolumeFile& file = File(f);
  if (file.lock >= level) return SQLITE_OK;
  if (level == SQLITE_LOCK_SHARED) {
    // A writer waiting for its exclusive lock holds the pending byte: no new readers then.
    if (!SetLock(file.fd, F_RDLCK, kPendingByte, 1)) return SQLITE_BUSY;
    // Many readers can hold this range together. The pending byte is released whether or not the
    // range was granted, or this reader would itself keep writers out.
    const bool shared = SetLock(file.fd, F_RDLCK, kSharedFirst, kSharedSize);
    SetLock(file.fd, F_UNLCK, kPendingByte, 1);
    if (!shared) return SQLITE_BUSY;
    file.lock = SQLITE_LOCK_SHARED;
    return SQLITE_OK;
  }
  // One connection at a time can hold this byte. It does not touch the shared range, so readers
  // carry on while the writer prepares its changes.
  if (level == SQLITE_LOCK_RESERVED) {
    if (!SetLock(file.fd, F_WRLCK, kReservedByte, 1)) return SQLITE_BUSY;
    file.lock = SQLITE_LOCK_RESERVED;
    return SQLITE_OK;
  }
  // Also reached straight from SHARED, as when SQLite rolls back a journal left by a crash.
  if (file.lock < SQLITE_LOCK_PENDING) {
    if (!SetLock(file.fd, F_WRLCK, kPendingByte, 1)) return SQLITE_BUSY;
    file.lock = SQLITE_LOCK_PENDING;
  }
  if (level == SQLITE_LOCK_EXCLUSIVE) {
    // Fails while another connection still reads. The level then stays at PENDING, so new readers
    // are held off and the next attempt only has to repeat this step.
    if (!SetLock(file.fd, F_WRLCK, kSharedFirst, kSharedSize)) return SQLITE_BUSY;
    file.lock = SQLITE_LOCK_EXCLUSIVE;
  }
  return SQLITE_OK;
}

// Steps down to SHARED or to no lock at all. For SHARED, the write lock on the shared range is
// replaced by a read lock in place, so the connection holds that range throughout.
int Unlock(sqlite3_file* f, int level) {
  VolumeFile& file = File(f);
  if (file.lock <= level) return SQLITE_OK;
  if (level == SQLITE_LOCK_SHARED) {
    if (!SetLock(file.fd, F_RDLCK, kSharedFirst, kSharedSize)) return SQLITE_IOERR_RDLOCK;
    SetLock(file.fd, F_UNLCK, kPendingByte, 2);  // the pending and reserved bytes
  } else {
    // Start 0 with length 0 means the whole file, however long, so every lock of this connection
    // goes.
    SetLock(file.fd, F_UNLCK, 0, 0);
  }
  file.lock = level;
  return SQLITE_OK;
}

// Its own level answers first, because F_OFD_GETLK reports only locks of other open file
// descriptions. The query takes no lock: the system either describes a conflicting one or sets
// l_type to F_UNLCK.
int CheckReservedLock(sqlite3_file* f, int* reserved) {
  VolumeFile& file = File(f);
  if (file.lock >= SQLITE_LOCK_RESERVED) {
    *reserved = 1;
    return SQLITE_OK;
  }
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = kReservedByte;
  l.l_len = 1;
  if (::fcntl(file.fd, F_OFD_GETLK, &l) != 0) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  *reserved = l.l_type != F_UNLCK;
  return SQLITE_OK;
}

// SQLITE_NOTFOUND tells SQLite that the request is not handled here, and it falls back on its
// default behaviour.
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 4096; }
// Promises SQLite that power lost during a write does not damage bytes outside the range being
// written.
int DeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

// Without the shared-memory methods, SQLite can use write-ahead logging on these files only in
// exclusive locking mode.
const sqlite3_io_methods kMethods = {
    1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
    DeviceCharacteristics,
    // A version-1 layer: no shared memory, no memory mapping.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  // Temporary files never reach a device folder: SQLite's own layer keeps them.
  if (!name || !(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL))) {
    // The host layer's own pointer is passed on, not this layer's, since its xOpen works on its
    // own sqlite3_vfs. The methods it installs then serve the file from there on.
    sqlite3_vfs* host = HostLayer();
    return host->xOpen(host, name, f, flags, outFlags);
  }
  // SQLite calls xClose after a failed open if pMethods is set, so it stays null until a
  // VolumeFile exists.
  f->pMethods = nullptr;
  int mode = (flags & SQLITE_OPEN_READWRITE) ? O_RDWR : O_RDONLY;
  if (flags & SQLITE_OPEN_CREATE) mode |= O_CREAT;
  if (flags & SQLITE_OPEN_EXCLUSIVE) mode |= O_EXCL;
  // O_NOFOLLOW refuses a name whose last part is a symbolic link.
  int fd = ::open(name, mode | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && (flags & SQLITE_OPEN_READWRITE) && errno != ENOENT && errno != ENOSPC) {
    // A file this program may only read opens for reading, as SQLite's own layer does.
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // The changed flags go back through outFlags, which is how SQLite learns that the database is
    // read-only.
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  if (fd < 0) {
    HostFailure("open", name, errno, ERROR_ACCESS_DENIED);
    return errno == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN;
  }
  struct stat st {};
  ::fstat(fd, &st);
  // Construction does not set base, so pMethods has to be assigned after this line.
  auto* file = new (f) VolumeFile;
  file->fd = fd;
  file->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  file->size = st.st_size;
  file->path = name;
  f->pMethods = &kMethods;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

// A missing file has its own code, which SQLite accepts as already deleted. Syncing the folder
// matters for a journal: its removal commits the transaction, and a name that came back after a
// power loss would undo it.
int Delete(sqlite3_vfs*, const char* name, int syncFolder) {
  if (::unlink(name) != 0) return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
  if (!syncFolder) return SQLITE_OK;
  const int folder = ::open(fs::path(name).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return SQLITE_OK;
  const int rc = CurrentHostFileOps().fsync(folder);
  ::close(folder);
  return rc == 0 ? SQLITE_OK : SQLITE_IOERR_DIR_FSYNC;
}

sqlite3_vfs* Layer() {
  static sqlite3_vfs layer = [] {
    sqlite3_vfs host = *HostLayer();
    sqlite3_vfs v{};
    v.iVersion = 2;
    // SQLite allocates this many bytes for every file of the layer, including those Open hands to
    // the host layer, so the larger of the two structures must fit.
    v.szOsFile = std::max<int>(host.szOsFile, sizeof(VolumeFile));
    v.mxPathname = host.mxPathname;
    v.zName = "uvo-volume";
    v.xOpen = Open;
    v.xDelete = Delete;
    v.xAccess = host.xAccess;
    v.xFullPathname = host.xFullPathname;
    v.xDlOpen = host.xDlOpen;
    v.xDlError = host.xDlError;
    v.xDlSym = host.xDlSym;
    v.xDlClose = host.xDlClose;
    v.xRandomness = host.xRandomness;
    v.xSleep = host.xSleep;
    v.xCurrentTime = host.xCurrentTime;
    v.xGetLastError = host.xGetLastError;
    v.xCurrentTimeInt64 = host.xCurrentTimeInt64;
    return v;
  }();
  static std::once_flag registered;
  // The 0 keeps SQLite's default layer as it is; only connections that name this one use it.
  std::call_once(registered, [] { sqlite3_vfs_register(&layer, 0); });
  return &layer;
}

}  // namespace

const char* VolumeFileLayer() { return Layer()->zName; }

}  // namespace ce::host
