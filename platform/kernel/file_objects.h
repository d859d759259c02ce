// The kernel's view of one object on the host: its record (attributes and
// creation time) kept with the host file, times and object identifiers, the
// rules on files in use, volume capacity, and writes through the host seam.
// Shared by files and streams.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/files.h"

namespace ce::host {

// ResolveDevicePath for the kernel's own calls: a path to nothing leaves the last
// error as it was, so that a call which then succeeds (creating the object) does
// not report a stale error.
std::optional<ResolvedPath> Resolve(std::u16string_view path, bool applyEvents = true);

enum class ObjectKind { Ram, Rom, CardFolder };

// Fills data for the host object at host, as the device lists it named name;
// false with the last error set when it cannot be read.
bool DescribeObject(const std::filesystem::path& host, ObjectKind kind, std::u16string name, FindData& data);
// The same for an object already looked at (st from lstat or fstatat); never fails.
bool DescribeObject(const std::string& host, ObjectKind kind, const struct stat& st, std::u16string name,
                    FindData& data);
ObjectKind KindOf(const ResolvedPath& path);

// What the kernel keeps of a RAM, card or ROM object beside its bytes and host
// times, stored whole in one extended attribute of the host object
// (kObjectRecordKey), so that looking at an object reads it with one call.
struct ObjectRecord {
  std::optional<std::uint32_t> attributes;     // the settable bits; none stored: a file reads as archive
  std::optional<std::uint64_t> creationTicks;  // host time, 100 ns since 1601; none stored: the write time
  bool operator==(const ObjectRecord&) const = default;
};
inline constexpr const char* kObjectRecordKey = "user.ce.object";
// The stored form, and back: nullopt for bytes that are no record.
std::string EncodeObjectRecord(const ObjectRecord& record);
std::optional<ObjectRecord> DecodeObjectRecord(std::string_view bytes);
// Ticks since 1601 of a host time (0 before 1601).
std::uint64_t TicksOfHostTime(const struct timespec& hostTime);

// Attributes as the device reports them for a resolved, existing object.
std::uint32_t AttributesOf(const ResolvedPath& path);
// Stores the settable bits (read-only, hidden, system, archive) of a RAM or card
// object, keeping the rest of its record; through fd when it is open (fd >= 0).
bool StoreAttributes(const std::filesystem::path& host, int fd, std::uint32_t attributes);
// Whether attributes read back the same from an object that stores none
// (archive alone), so that a new object need not store them.
bool ReadsAsUnstored(std::uint32_t attributes);
// The host's time now; gives an object this process has just made, and stored
// nothing for, its record: the creation time madeAt (host time), unless one was
// stored meanwhile, and the attributes when given; through fd when it is open
// (fd >= 0).
struct timespec HostNow();
bool StampNewObject(const std::filesystem::path& host, int fd, const struct timespec& madeAt,
                    std::optional<std::uint32_t> attributes = std::nullopt);

std::uint32_t ObjectIdOf(const struct stat& st);
FileTime DeviceTimeOf(const struct timespec& hostTime);
struct timespec HostTimeOf(const FileTime& deviceTime);
// Sets the times given (null: unchanged) of the object at host, through fd when
// it is open (fd >= 0). storesNothing: this process made the object and stored
// no record for it, so the creation time can be stored without reading the
// record first (one made meanwhile by another program is kept all the same).
bool StoreTimes(const std::filesystem::path& host, int fd, const FileTime* creation, const FileTime* lastAccess,
                const FileTime* lastWrite, bool storesNothing = false);

// Files in use: held open by the system (device.ini), or the file of a running program.
bool IsHeldOpen(const ResolvedPath& path);
bool IsRunningProgramFile(const ResolvedPath& path);

// A volume: the RAM file system or a storage card, with the size device.ini
// gives it.
struct Volume {
  std::filesystem::path folder;  // fs/ or cards/NAME
  std::uint64_t capacity = 0;    // 0: as large as the host's free space
};
Volume VolumeOf(const ResolvedPath& path);
// Takes room for growth more bytes on the volume and returns how many of them
// fit: all of them on a volume without a size. What the volume's files take is
// counted from the host at the first need, then grows by the room taken here
// and shrinks by the room given back; when that leaves too little, the files
// are counted again (other programs and deleted files may have freed room), so
// a volume is full only when its files fill it.
std::uint64_t TakeRoom(const Volume& volume, std::uint64_t growth);
// Gives back room this process took or freed (a file shortened or moved away).
void GiveBackRoom(const Volume& volume, std::uint64_t bytes);
// The bytes the volume's files take, counted now.
std::uint64_t CountUsedBytes(const Volume& volume);
// Forgets what was counted, for a device attached anew.
void ForgetUsedBytes();
// Bytes held by the files at or below a host path.
std::uint64_t UsedBytes(const std::filesystem::path& host);

// Whether the host file system of folder keeps extended attributes, where the
// objects' records live; false with a reason when it does not (they would be
// lost).
bool KeepsAttributes(const std::filesystem::path& folder, std::string* error);

// A copy is written to a hidden file beside its target and renamed into place;
// such files are never listed, and those left by an interrupted copy are
// removed when the device is attached again.
bool IsCopyInProgressName(std::string_view hostName);
std::filesystem::path CopyInProgressPath(const std::filesystem::path& folder, unsigned serial);
// Removes, below tree, the files of copies whose process has ended.
void RemoveInterruptedCopies(const std::filesystem::path& tree);

// Logs a failed host call once (call, path, errno) and returns the platform's code for it.
std::uint32_t HostFailure(const char* call, const std::filesystem::path& path, int err, std::uint32_t fallback);
// Writes all of bytes at the descriptor's position through the host seam; returns
// the count written and sets *error (and logs) when it stops short.
std::size_t WriteAll(int fd, const std::filesystem::path& path, std::span<const std::byte> bytes, std::uint32_t* error);

}  // namespace ce::host
