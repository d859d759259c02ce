// Byte streams over device files, in two faces over the same open-file object:
// C-runtime-style streams (OpenStream with "rb", "wb", "ab", "r", "w", "a", "r+b",
// "w+b", "a+b"; text and binary modes behave alike on this device) and handle-style
// files (CreateFile with access and disposition). Failures are reported: a write
// that cannot be completed (full card, failing medium) returns fewer bytes and
// sets the last error, and the stream's error flag.
//
// Opening fails with 2/3 when missing, 5 for ROM files and read-only files opened
// for writing, 32 for files the system holds open (read or write) and for the file
// of a running program (write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/kernel/types.h"

namespace ce {

StreamHandle OpenStream(std::u16string_view path, std::string_view mode);
std::size_t ReadStream(StreamHandle stream, std::span<std::byte> buffer);
std::size_t WriteStream(StreamHandle stream, std::span<const std::byte> bytes);
enum class SeekOrigin { Begin, Current, End };
bool SeekStream(StreamHandle stream, std::int64_t offset, SeekOrigin origin);  // false before the start
std::int64_t TellStream(StreamHandle stream);                                  // -1 on failure
bool StreamAtEnd(StreamHandle stream);      // a read met the end of the file
bool StreamHasError(StreamHandle stream);   // a read or write failed
bool FlushStream(StreamHandle stream);      // makes the written bytes durable
bool CloseStream(StreamHandle stream);      // false when the final flush failed

// Closes a stream when the scope ends; Close reports whether the final flush worked.
class ScopedStream {
 public:
  explicit ScopedStream(StreamHandle stream) : stream_(stream) {}
  ~ScopedStream() { Close(); }
  ScopedStream(const ScopedStream&) = delete;
  ScopedStream& operator=(const ScopedStream&) = delete;
  explicit operator bool() const { return static_cast<bool>(stream_); }
  StreamHandle get() const { return stream_; }
  bool Close() {
    if (!stream_) return true;
    const bool closed = CloseStream(stream_);
    stream_ = {};
    return closed;
  }

 private:
  StreamHandle stream_;
};

inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;

// attributes apply when the file is created (read-only, hidden, system, archive).
FileHandle CreateFile(std::u16string_view path, std::uint32_t access, std::uint32_t disposition,
                      std::uint32_t attributes);
bool ReadFile(FileHandle file, std::span<std::byte> buffer, std::size_t* bytesRead);
bool WriteFile(FileHandle file, std::span<const std::byte> bytes, std::size_t* bytesWritten);
bool SetFilePointer(FileHandle file, std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition);
std::int64_t GetFileSize(FileHandle file);  // -1 on failure
bool SetEndOfFile(FileHandle file);
bool FlushFileBuffers(FileHandle file);
bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite);
bool CloseHandle(FileHandle file);

// Cuts an existing file back to size bytes (undoing a failed append).
bool TruncateFile(std::u16string_view path, std::int64_t size);

}  // namespace ce
