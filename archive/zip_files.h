// The file systems that ZIP archives are written to, read from and extracted
// into. The archiver and the extractor reach files only through one of these
// tables: the device's (through the kernel, so held-open volumes, ROM files and
// read-only files behave as on the device, and a backup executable is read in
// place) and the host's (tools/uvo_device/host_zip_files.h, for uvo-device
// working on backup files without a device).
//
// Paths are UTF-16 and use \ between components on both sides; the host table
// maps them onto host paths.
#pragma once

#include <minizip/ioapi.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace uvo {

// An open file being written during extraction; kNoOutFile when none.
using ZipOutFile = std::int64_t;
inline constexpr ZipOutFile kNoOutFile = -1;

// What getAttributes reports for a host link, which extraction never follows.
inline constexpr std::uint32_t kZipLinkAttributes = 0x80000000;

struct ZipListedFile {
  std::u16string name;
  std::uint64_t size = 0;
};

struct ZipFileSystem {
  // Fills minizip's IO table; minizip's file name argument is a pointer to the
  // archive's path as const std::u16string.
  void (*fillArchiveIo)(zlib_filefunc64_def* io);

  // Attributes of an existing object, ce::INVALID_FILE_ATTRIBUTES when missing,
  // kZipLinkAttributes for a link (not followed).
  std::uint32_t (*getAttributes)(std::u16string_view path);
  // Creates one folder; true also when it exists already as a folder.
  bool (*createFolder)(std::u16string_view path);
  // Creates a new file for writing (fails when the name is taken) with the
  // given attributes (read-only, hidden, system, archive).
  ZipOutFile (*createNewFile)(std::u16string_view path, std::uint32_t attributes);
  bool (*writeFile)(ZipOutFile file, std::span<const std::byte> bytes);  // all bytes or false
  bool (*closeFile)(ZipOutFile file);  // false when the final flush failed
  // Moves from onto to, replacing an existing file; fails and leaves both in
  // place when to cannot be replaced. toExists tells what the caller last saw
  // at to, which spares a look when it was free; it is only a hint.
  bool (*replaceFile)(std::u16string_view from, std::u16string_view to, bool toExists);
  bool (*deleteFile)(std::u16string_view path);
  bool (*setAttributes)(std::u16string_view path, std::uint32_t attributes);
  // Sets the times of a file being written, before closeFile: through the open
  // file, without looking its path up again.
  bool (*setTimes)(ZipOutFile file, const ce::FileTime& creation, const ce::FileTime& lastAccess,
                   const ce::FileTime& lastWrite);
  // Bytes that may still be written below folder; UINT64_MAX when unknown.
  std::uint64_t (*freeSpace)(std::u16string_view folder);
  // The plain files (no folders, no links) in folder.
  std::vector<ZipListedFile> (*listFiles)(std::u16string_view folder);
  // The last failure of a call of this table on this thread, in words
  // ("permission denied", "disk full"); read it right after the failing call.
  std::string (*lastError)();
};

// The attached device's file system.
const ZipFileSystem& DeviceZipFiles();

}  // namespace uvo
