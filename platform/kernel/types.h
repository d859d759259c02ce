// Value types shared by every part of the device's platform interface: handles,
// times, attribute bits and last-error codes, with the numeric values the device uses.
#pragma once

#include <compare>
#include <cstdint>

namespace ce {

// A handle is a small value naming an object that the platform owns. Value 0 is
// "no object"; the tag keeps handles of different kinds apart at compile time.
template <class Tag>
struct Handle {
  std::uint32_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend auto operator<=>(const Handle&, const Handle&) = default;
};

using StreamHandle = Handle<struct StreamTag>;
using FileHandle = Handle<struct FileTag>;
using FindHandle = Handle<struct FindTag>;
using ThreadHandle = Handle<struct ThreadTag>;
using ProcessHandle = Handle<struct ProcessTag>;
using SnapshotHandle = Handle<struct SnapshotTag>;
using WindowHandle = Handle<struct WindowTag>;

// Message parameters and results of the window system.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// 100-nanosecond intervals since 1 January 1601, as the device counts file times.
struct FileTime {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint64_t Ticks() const { return (std::uint64_t{high} << 32) | low; }
  static FileTime FromTicks(std::uint64_t t) {
    return {static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t >> 32)};
  }
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// A broken-down date and time; dayOfWeek counts from Sunday = 0.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

inline constexpr std::uint32_t MAX_PATH = 260;

// File attribute bits.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x0001;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x0002;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x0004;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x0010;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x0020;
inline constexpr std::uint32_t FILE_ATTRIBUTE_INROM = 0x0040;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x0080;
inline constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x0100;  // storage-card folder
inline constexpr std::uint32_t FILE_ATTRIBUTE_ROMSTATICREF = 0x1000;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ROMMODULE = 0x2000;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Last-error codes.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_READ_FAULT = 30;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_BAD_FORMAT = 11;

}  // namespace ce
