// Files and folders of the device: create, copy, rename, delete, list with
// attributes and object identifiers, attributes and times, free space. Failures
// return false (or the invalid value named) and set the last error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace ce {

// One entry of a folder listing. objectId is a stable 32-bit identifier: it stays
// with the object across renames and is never 0.
struct FindData {
  std::uint32_t attributes = 0;
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  std::uint64_t size = 0;
  std::uint32_t objectId = 0;
  std::u16string name;  // final component only
};

// Lists the objects matching a pattern: a folder path followed by a name that may
// hold * and ? (\My Documents\*.* lists the folder; *.* matches every name,
// dotted or not). "." and ".." are never listed, nor host links. The root lists
// RAM, ROM and card folders together; a RAM file hides the ROM file of the same
// name. Entries come sorted by name, without regard to case.
// No match: invalid handle, last error 18 (3 when the folder is missing, 267 when
// it is a file, 123 for a bad pattern).
FindHandle FindFirstFile(std::u16string_view pattern, FindData& data);
bool FindNextFile(FindHandle handle, FindData& data);  // false + 18 at the end
bool FindClose(FindHandle handle);
// The objects of folder, as FindFirstFile and FindNextFile list folder\*.*:
// empty when the folder is empty, missing or no folder.
std::vector<FindData> ListFolder(std::u16string_view folder);

// Looks one path up without listing its folder.
bool GetFileInformation(std::u16string_view path, FindData& data);

// Common failures: 2 / 3 when the object / its folder is missing; 5 for ROM files,
// read-only files, card folders and the root; 32 for files in use (held open by
// the system, or a running program's file).
bool CreateDirectory(std::u16string_view path);  // 183 when it exists
bool RemoveDirectory(std::u16string_view path);  // only when empty (145)
bool DeleteFile(std::u16string_view path);
// Copies content, attributes and last-write time; the copy is a new object. The
// target is replaced whole or not at all (a ROM file is hidden by the copy);
// 80 when taken and failIfExists, 112 when it does not fit on the volume.
bool CopyFile(std::u16string_view existing, std::u16string_view newPath, bool failIfExists);
// Renames a file or folder, across volumes too; 183 when the new name is taken
// (a change of letter case only is allowed).
bool MoveFile(std::u16string_view existing, std::u16string_view newPath);

std::uint32_t GetFileAttributes(std::u16string_view path);  // INVALID_FILE_ATTRIBUTES on failure
bool SetFileAttributes(std::u16string_view path, std::uint32_t attributes);

// Null pointers leave that time unchanged / unread.
bool GetFileTime(std::u16string_view path, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);
bool SetFileTime(std::u16string_view path, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite);

// Free space of the volume holding path (the RAM file system or a storage card),
// full 64-bit counts. Null pointers are not filled.
bool GetDiskFreeSpaceEx(std::u16string_view path, std::uint64_t* freeBytesForCaller, std::uint64_t* totalBytes,
                        std::uint64_t* totalFreeBytes);

// The running program's own file as a device path (\Program Files\...\UVOBackup.exe).
std::u16string GetModuleFileName();

}  // namespace ce
