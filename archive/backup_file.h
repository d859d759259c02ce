// The backup executable: a byte-for-byte copy of the program's own file followed
// by the payload (the backup's ZIP archive) and a short trailer. All integers are
// unsigned 32-bit little-endian; H is the host's size, N the name's length in bytes,
// P the payload's size:
//
//   0            H  host: the program's file, unchanged
//   H            4  N
//   H + 4        N  payload file name (final path component), UTF-16LE, no terminator
//   H + 4 + N    P  payload, unchanged
//   H + 4 + N + P 4 H
//   H + 8 + N + P 7 "!faSig!"
//
// This unit is the one place that knows the layout: the program appends and
// recognises it, and host tools read the trailer through ParseBackupTrailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/zip_files.h"

namespace uvo {

inline constexpr std::string_view kBackupSignature = "!faSig!";
// Offset field and signature: the last 11 bytes of a backup executable.
inline constexpr std::uint64_t kBackupTrailerSize = 4 + kBackupSignature.size();

// Results of AppendPayload.
inline constexpr int kAppendDone = 1;            // also when no payload path is given
inline constexpr int kAppendAlreadyBackup = 2;   // host ends with the signature; nothing written
inline constexpr int kAppendHostUnopenable = 3;  // host cannot be opened for appending
inline constexpr int kAppendPayloadUnopenable = 4;  // payload cannot be opened; nothing written
inline constexpr int kAppendFailed = 5;  // a write (or a read of the payload) failed; host cut back to H

// True when the file's last 7 bytes are the signature. False when it cannot be
// opened or is shorter than 7 bytes.
bool IsBackupExecutable(std::u16string_view path);

// Turns the program copy at hostPath into a backup executable by appending the
// name field, the payload file's bytes and the trailer. Returns one of the
// kAppend* results. A failed write or payload read leaves the host exactly as it
// was before the call (cut back to its original size), so it is never mistaken
// for a backup executable.
int AppendPayload(std::u16string_view hostPath, std::u16string_view payloadPath);

// What the trailer of a backup executable says, checked against the file's size.
struct BackupTrailer {
  std::uint32_t hostSize = 0;     // H, also the offset of the name-length field
  std::u16string payloadName;
  std::uint64_t payloadOffset = 0;  // H + 4 + N
  std::uint64_t payloadSize = 0;    // P
};

// Reads `bytes.size()` bytes at `offset` of the file being examined; false when
// they cannot all be read.
using ReadAtFn = std::function<bool(std::uint64_t offset, std::span<std::byte> bytes)>;

// Reads and validates the trailer of a file of fileSize bytes: the signature, H
// and N inside the file, an even N of at most 260 code units, and the name and
// payload ending before the trailer. nullopt with a one-line reason in *error
// (when given) otherwise. For host tools, which supply their own reader.
std::optional<BackupTrailer> ParseBackupTrailer(std::uint64_t fileSize, const ReadAtFn& readAt,
                                                std::string* error);

// IsBackupExecutable on a file of the given file system (the host's, for tools).
bool IsBackupExecutable(std::u16string_view path, const ZipFileSystem& files);

// ParseBackupTrailer on a file of the given file system (by default the device's).
std::optional<BackupTrailer> ReadBackupTrailer(std::u16string_view path, std::string* error,
                                               const ZipFileSystem& files = DeviceZipFiles());

// A file as start-up and the check see it. The program knows its own size from
// its headers, so bytes behind the program are a backup's or damage: a backup
// cut short, or one a careless copy added to, has lost its trailer.
struct ProgramFile {
  bool signature = false;                   // the file ends with "!faSig!"
  std::optional<BackupTrailer> trailer;     // the trailer, when it is sound
  std::optional<std::uint64_t> programSize;  // when the file starts with a program
  // Why the file is a damaged backup, in words; empty when it is none: a trailer
  // that is not sound, one whose H is not the program's size, or bytes behind
  // the program with no signature at the end.
  std::string damage;
};
ProgramFile ExamineProgramFile(std::u16string_view path, const ZipFileSystem& files = DeviceZipFiles());

}  // namespace uvo
