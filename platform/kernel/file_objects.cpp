#include "platform/kernel/file_objects.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"

namespace ce::host {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kStoredBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::string_view kCopyPrefix = ".uvo-copy.";

// The stored record: a byte telling which fields are there (1: attributes, 2:
// creation time), then the attributes (4 bytes) and the creation ticks (8
// bytes), little-endian, each zero when absent.
constexpr std::uint8_t kHasAttributes = 1, kHasCreation = 2;
constexpr std::size_t kRecordSize = 13;

// Reads the record of the object at host (through fd when it is open): true
// with *exists when the host answered, a damaged record reading as an empty
// one; false with errno set when it could not be read.
bool ReadRecord(const char* host, int fd, ObjectRecord* record, bool* exists) {
  char buffer[kRecordSize + 1];
  const HostFileOps& ops = CurrentHostFileOps();
  const ssize_t n = fd >= 0 ? ops.fgetxattr(fd, kObjectRecordKey, buffer, sizeof buffer)
                            : ops.getxattr(host, kObjectRecordKey, buffer, sizeof buffer);
  *record = {};
  *exists = n >= 0 || errno == ERANGE;
  if (n < 0) return *exists || errno == ENODATA;
  *record = DecodeObjectRecord(std::string_view(buffer, static_cast<std::size_t>(n))).value_or(ObjectRecord{});
  return true;
}

// A change to a record: the fields given replace the stored ones, except a
// creation time with keepCreation, which only fills a missing one.
struct RecordChange {
  std::optional<std::uint32_t> attributes;
  std::optional<std::uint64_t> creationTicks;
  bool keepCreation = false;
};

// Reads the record, changes it and writes it whole, through fd when the object
// is open (fd >= 0): a name it was opened under may since have gone to another
// object. storesNothing: the caller made the object and stored no record, so
// the record is written without reading it first. A record another program
// made or removed between the read and the write is read again.
bool ChangeRecord(const fs::path& host, int fd, const RecordChange& change, bool storesNothing) {
  const HostFileOps& ops = CurrentHostFileOps();
  constexpr int kTries = 4;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    ObjectRecord record;
    bool exists = false;
    if ((!storesNothing || attempt > 0) && !ReadRecord(host.c_str(), fd, &record, &exists)) {
      HostFailure("getxattr", host, errno, ERROR_ACCESS_DENIED);
      return false;
    }
    const ObjectRecord before = record;
    if (change.attributes) record.attributes = *change.attributes & kStoredBits;
    if (change.creationTicks && !(change.keepCreation && record.creationTicks)) {
      record.creationTicks = change.creationTicks;
    }
    if (exists && record == before) return true;
    const std::string bytes = EncodeObjectRecord(record);
    const int flags = exists ? XATTR_REPLACE : XATTR_CREATE;
    if ((fd >= 0 ? ops.fsetxattr(fd, kObjectRecordKey, bytes.data(), bytes.size(), flags)
                 : ops.setxattr(host.c_str(), kObjectRecordKey, bytes.data(), bytes.size(), flags)) == 0) {
      return true;
    }
    if (errno != (exists ? ENODATA : EEXIST)) break;
  }
  HostFailure("setxattr", host, errno, ERROR_ACCESS_DENIED);
  return false;
}

// The extension as std::filesystem gives it: from the last dot of the file
// name, none for a name that only starts with a dot.
bool IsModuleName(std::string_view host) {
  const std::string_view file = host.substr(host.rfind('/') + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::u16string ext = FromUtf8(file.substr(dot));
  return CompareNoCase(ext, u".exe") == 0 || CompareNoCase(ext, u".dll") == 0;
}

// The records of objects listed before, by host object, with the change time
// (ctime) they were read at. Any change to an object's extended attributes, by
// this program or any other, moves its ctime, so a listing reads records again
// only for objects changed since. Only records read well after the object's
// last change are kept: a later change then always gets a later ctime, even on
// hosts whose file times are coarse.
class RecordCache {
 public:
  ObjectRecord Of(const char* host, const struct stat& st) {
    // A test's host seam sees every read.
    const bool real = &CurrentHostFileOps() == &RealHostFileOps();
    const Key key{st.st_dev, st.st_ino};
    if (real) {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end() && SameTime(it->second.ctime, st.st_ctim)) return it->second.record;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ObjectRecord record;
    bool exists = false;
    const bool definite = ReadRecord(host, -1, &record, &exists);
    if (real && definite && st.st_ctim.tv_sec < now.tv_sec - kSettledSeconds) {
      std::lock_guard lock(mutex_);
      if (entries_.size() >= kMaxEntries) entries_.clear();
      entries_[key] = {st.st_ctim, record};
    }
    return record;
  }

 private:
  struct Key {
    dev_t dev;
    ino_t ino;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) ^ (static_cast<std::uint64_t>(k.dev) << 40));
    }
  };
  struct Entry {
    struct timespec ctime;
    ObjectRecord record;
  };
  static bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  // More than the coarsest host file time (a second) and a small clock step.
  static constexpr time_t kSettledSeconds = 2;
  static constexpr std::size_t kMaxEntries = 1 << 16;
  std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

RecordCache& RecordsOfListed() {
  static RecordCache cache;
  return cache;
}

FileTime CreationTimeFrom(std::optional<std::uint64_t> ticks, const struct stat& st) {
  // Kept as host time, so that moving the device clock moves every time alike.
  if (!ticks) return DeviceTimeOf(st.st_mtim);
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(*ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  t.tv_nsec = static_cast<long>(*ticks % kTicksPerSecond) * 100;
  return DeviceTimeOf(t);
}

// The attributes of a RAM object from what it stores.
std::uint32_t RamAttributes(std::optional<std::uint32_t> stored, bool folder) {
  const std::uint32_t bits = stored ? *stored & kStoredBits : 0;
  if (folder) return FILE_ATTRIBUTE_DIRECTORY | bits;
  if (!stored) return FILE_ATTRIBUTE_ARCHIVE;
  return bits ? bits : FILE_ATTRIBUTE_NORMAL;
}

std::uint32_t Attributes(const char* host, ObjectKind kind, bool folder, const ObjectRecord& record) {
  switch (kind) {
    case ObjectKind::CardFolder:
      return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
    case ObjectKind::Rom:
      if (folder) return FILE_ATTRIBUTE_DIRECTORY;
      return FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
             (IsModuleName(host) ? FILE_ATTRIBUTE_ROMMODULE : FILE_ATTRIBUTE_ROMSTATICREF);
    case ObjectKind::Ram:
      break;
  }
  return RamAttributes(record.attributes, folder);
}

}  // namespace

std::optional<ResolvedPath> Resolve(std::u16string_view path, bool applyEvents) {
  const std::uint32_t saved = GetLastError();
  std::optional<ResolvedPath> r = ResolveDevicePath(path, applyEvents);
  if (r) SetLastError(saved);
  return r;
}

std::uint32_t HostFailure(const char* call, const fs::path& path, int err, std::uint32_t fallback) {
  std::fprintf(stderr, "device: %s %s failed: %s\n", call, path.c_str(), std::strerror(err));
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EINVAL: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return fallback;
  }
}

std::uint32_t ObjectIdOf(const struct stat& st) {
  const std::uint64_t ino = st.st_ino;
  const std::uint64_t dev = st.st_dev;
  std::uint32_t id = static_cast<std::uint32_t>(ino) ^ static_cast<std::uint32_t>(ino >> 32) ^
                     (static_cast<std::uint32_t>(dev) * 0x9E3779B1u);
  return id ? id : 1;
}

FileTime DeviceTimeOf(const struct timespec& t) {
  const std::int64_t seconds = t.tv_sec + CurrentConfig().clockOffsetSeconds + kSecondsFrom1601To1970;
  if (seconds < 0) return {};
  return FileTime::FromTicks(static_cast<std::uint64_t>(seconds) * kTicksPerSecond +
                             static_cast<std::uint64_t>(t.tv_nsec) / 100);
}

struct timespec HostTimeOf(const FileTime& deviceTime) {
  const std::uint64_t ticks = deviceTime.Ticks();
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970 -
                                 CurrentConfig().clockOffsetSeconds);
  t.tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
  return t;
}

std::uint64_t TicksOfHostTime(const struct timespec& hostTime) {
  const std::int64_t seconds = hostTime.tv_sec + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * kTicksPerSecond + static_cast<std::uint64_t>(hostTime.tv_nsec) / 100;
}

std::string EncodeObjectRecord(const ObjectRecord& record) {
  std::string bytes(kRecordSize, '\0');
  const std::uint8_t flags = (record.attributes ? kHasAttributes : 0) | (record.creationTicks ? kHasCreation : 0);
  bytes[0] = static_cast<char>(flags);
  const std::uint64_t attributes = record.attributes.value_or(0), ticks = record.creationTicks.value_or(0);
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(attributes >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<char>(ticks >> (8 * i));
  return bytes;
}

std::optional<ObjectRecord> DecodeObjectRecord(std::string_view bytes) {
  if (bytes.size() != kRecordSize) return std::nullopt;
  const auto flags = static_cast<std::uint8_t>(bytes[0]);
  if (flags & ~(kHasAttributes | kHasCreation)) return std::nullopt;
  std::uint64_t attributes = 0, ticks = 0;
  for (int i = 3; i >= 0; --i) attributes = attributes << 8 | static_cast<std::uint8_t>(bytes[1 + i]);
  for (int i = 7; i >= 0; --i) ticks = ticks << 8 | static_cast<std::uint8_t>(bytes[5 + i]);
  ObjectRecord record;
  if (flags & kHasAttributes) record.attributes = static_cast<std::uint32_t>(attributes);
  if (flags & kHasCreation) record.creationTicks = ticks;
  return record;
}

bool StoreTimes(const fs::path& host, int fd, const FileTime* creation, const FileTime* lastAccess,
                const FileTime* lastWrite, bool storesNothing) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (lastAccess) times[0] = HostTimeOf(*lastAccess);
  if (lastWrite) times[1] = HostTimeOf(*lastWrite);
  const int rc = fd >= 0 ? ::futimens(fd, times) : ::utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) {
    SetLastError(HostFailure("utimensat", host, errno, ERROR_ACCESS_DENIED));
    return false;
  }
  if (creation &&
      !ChangeRecord(host, fd, {std::nullopt, TicksOfHostTime(HostTimeOf(*creation)), false}, storesNothing)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

struct timespec HostNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool StampNewObject(const fs::path& host, int fd, const struct timespec& madeAt,
                    std::optional<std::uint32_t> attributes) {
  // A creation time set meanwhile, by any means, stays.
  return ChangeRecord(host, fd, {attributes, TicksOfHostTime(madeAt), true}, true);
}

bool StoreAttributes(const fs::path& host, int fd, std::uint32_t attributes) {
  return ChangeRecord(host, fd, {attributes, std::nullopt, false}, false);
}

bool ReadsAsUnstored(std::uint32_t attributes) { return (attributes & kStoredBits) == FILE_ATTRIBUTE_ARCHIVE; }

ObjectKind KindOf(const ResolvedPath& path) {
  if (path.cardFolder) return ObjectKind::CardFolder;
  return path.area == PathArea::Rom ? ObjectKind::Rom : ObjectKind::Ram;
}

bool DescribeObject(const fs::path& host, ObjectKind kind, std::u16string name, FindData& data) {
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) {
    SetLastError(HostFailure("lstat", host, errno, ERROR_FILE_NOT_FOUND));
    return false;
  }
  return DescribeObject(host.native(), kind, st, std::move(name), data);
}

bool DescribeObject(const std::string& host, ObjectKind kind, const struct stat& st, std::u16string name,
                    FindData& data) {
  const ObjectRecord record = RecordsOfListed().Of(host.c_str(), st);
  data.attributes = Attributes(host.c_str(), kind, S_ISDIR(st.st_mode), record);
  data.creationTime = CreationTimeFrom(record.creationTicks, st);
  data.lastAccessTime = DeviceTimeOf(st.st_atim);
  data.lastWriteTime = DeviceTimeOf(st.st_mtim);
  data.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  data.objectId = ObjectIdOf(st);
  data.name = std::move(name);
  return true;
}

std::uint32_t AttributesOf(const ResolvedPath& path) {
  if (path.area == PathArea::Root) return FILE_ATTRIBUTE_DIRECTORY;
  if (!path.exists) return INVALID_FILE_ATTRIBUTES;
  const ObjectKind kind = KindOf(path);
  ObjectRecord record;
  bool exists = false;
  // Only RAM objects take their attributes from their record.
  if (kind == ObjectKind::Ram) ReadRecord(path.hostPath.c_str(), -1, &record, &exists);
  return Attributes(path.hostPath.c_str(), kind, path.isFolder, record);
}

bool IsHeldOpen(const ResolvedPath& path) {
  const std::vector<std::u16string>& held = CurrentConfig().heldOpenFiles;
  if (held.empty()) return false;
  const std::u16string key = DevicePathKey(path.devicePath);
  // The held files' keys, made again only when the list changes.
  static std::mutex mutex;
  static std::vector<std::u16string> keyedList, keys;
  std::lock_guard lock(mutex);
  if (keyedList != held) {
    keyedList = held;
    keys.clear();
    for (const std::u16string& h : held) keys.push_back(DevicePathKey(h));
  }
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool IsRunningProgramFile(const ResolvedPath& path) {
  // The process table as last read, by program path key, kept until the state
  // folder changes (as told when path was resolved): every file change asks,
  // and the table seldom changes.
  static std::mutex mutex;
  static std::optional<std::uint64_t> readAt;
  static std::unordered_multimap<std::string, pid_t> programs;
  const std::string key = ToUtf8(DevicePathKey(path.devicePath));
  std::vector<pid_t> pids;
  {
    std::lock_guard lock(mutex);
    const std::optional<std::uint64_t> changes = StateFileChanges();
    if (!changes || changes != readAt) {
      programs.clear();
      readAt.reset();
      const bool read = ReadStateDatabase("SELECT device_path_key, host_pid FROM processes WHERE host_pid <> 0",
                                          [&](SqlStatement& rows) {
                                            while (rows.Step()) {
                                              programs.emplace(rows.Utf8(0), static_cast<pid_t>(rows.Int(1)));
                                            }
                                            return rows.Done();
                                          });
      if (read) readAt = changes;
    }
    for (auto [it, end] = programs.equal_range(key); it != end; ++it) pids.push_back(it->second);
  }
  return std::any_of(pids.begin(), pids.end(),
                     [](pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); });
}

Volume VolumeOf(const ResolvedPath& path) {
  if (path.area != PathArea::Card) return {DeviceRoot() / "fs", CurrentConfig().ramCapacityBytes};
  for (const StorageCardConfig& card : CurrentConfig().cards) {
    if (card.name == path.cardName) return {DeviceRoot() / "cards" / ToUtf8(card.name), card.capacityBytes};
  }
  return {DeviceRoot() / "cards" / ToUtf8(path.cardName), 0};
}

std::uint64_t UsedBytes(const fs::path& host) {
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(host, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) used += it->file_size(ec);
  }
  return used;
}

namespace {

// What each volume's files take as this process knows it, by volume folder.
std::mutex usedMutex;
std::unordered_map<std::string, std::uint64_t> usedBytes;

}  // namespace

std::uint64_t TakeRoom(const Volume& volume, std::uint64_t growth) {
  if (volume.capacity == 0 || growth == 0) return growth;
  std::lock_guard lock(usedMutex);
  auto it = usedBytes.find(volume.folder.native());
  if (it == usedBytes.end() || it->second > volume.capacity || volume.capacity - it->second < growth) {
    it = usedBytes.insert_or_assign(volume.folder.native(), UsedBytes(volume.folder)).first;
  }
  const std::uint64_t room = it->second < volume.capacity ? volume.capacity - it->second : 0;
  const std::uint64_t taken = std::min(growth, room);
  it->second += taken;
  return taken;
}

void GiveBackRoom(const Volume& volume, std::uint64_t bytes) {
  std::lock_guard lock(usedMutex);
  auto it = usedBytes.find(volume.folder.native());
  if (it != usedBytes.end()) it->second -= std::min(bytes, it->second);
}

std::uint64_t CountUsedBytes(const Volume& volume) {
  const std::uint64_t used = UsedBytes(volume.folder);
  std::lock_guard lock(usedMutex);
  usedBytes.insert_or_assign(volume.folder.native(), used);
  return used;
}

void ForgetUsedBytes() {
  std::lock_guard lock(usedMutex);
  usedBytes.clear();
}

bool KeepsAttributes(const fs::path& folder, std::string* error) {
  char probe[32];
  if (CurrentHostFileOps().getxattr(folder.c_str(), kObjectRecordKey, probe, sizeof probe) >= 0 || errno != ENOTSUP) {
    return true;
  }
  *error = folder.string() +
           ": the host file system keeps no extended attributes, where the device keeps its files' attributes "
           "and creation times";
  return false;
}

bool IsCopyInProgressName(std::string_view hostName) { return hostName.starts_with(kCopyPrefix); }

fs::path CopyInProgressPath(const fs::path& folder, unsigned serial) {
  return folder / (std::string(kCopyPrefix) + std::to_string(::getpid()) + "." + std::to_string(serial));
}

void RemoveInterruptedCopies(const fs::path& tree) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator it(tree, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsCopyInProgressName(name) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    // The copying process's id is in the name: a copy still running is left alone.
    const std::string_view rest = std::string_view(name).substr(kCopyPrefix.size());
    pid_t pid = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed.ec == std::errc() && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) continue;
    stale.push_back(it->path());
  }
  for (const fs::path& path : stale) fs::remove(path, ec);
}

std::size_t WriteAll(int fd, const fs::path& path, std::span<const std::byte> bytes, std::uint32_t* error) {
  const HostFileOps& ops = CurrentHostFileOps();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ops.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = HostFailure("write", path, n == 0 ? ENOSPC : errno, ERROR_WRITE_FAULT);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace ce::host
