#include "archive/zip_files.h"

#include <string>

#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"

namespace uvo {
namespace {

// minizip's stream pointer carries the kernel's stream handle value itself.
voidpf ToStream(ce::StreamHandle handle) { return reinterpret_cast<voidpf>(static_cast<std::uintptr_t>(handle.value)); }
ce::StreamHandle FromStream(voidpf stream) {
  return ce::StreamHandle{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stream))};
}

voidpf ZCALLBACK DeviceOpen(voidpf, const void* filename, int mode) {
  const auto& path = *static_cast<const std::u16string*>(filename);
  const char* streamMode = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? "wb" : "rb";
  return ToStream(ce::OpenStream(path, streamMode));
}

uLong ZCALLBACK DeviceRead(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(ce::ReadStream(FromStream(stream), {static_cast<std::byte*>(buf), size}));
}

uLong ZCALLBACK DeviceWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  return static_cast<uLong>(ce::WriteStream(FromStream(stream), {static_cast<const std::byte*>(buf), size}));
}

ZPOS64_T ZCALLBACK DeviceTell(voidpf, voidpf stream) {
  return static_cast<ZPOS64_T>(ce::TellStream(FromStream(stream)));
}

long ZCALLBACK DeviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ce::SeekOrigin o = origin == ZLIB_FILEFUNC_SEEK_END   ? ce::SeekOrigin::End
                     : origin == ZLIB_FILEFUNC_SEEK_CUR ? ce::SeekOrigin::Current
                                                        : ce::SeekOrigin::Begin;
  return ce::SeekStream(FromStream(stream), static_cast<std::int64_t>(offset), o) ? 0 : -1;
}

int ZCALLBACK DeviceClose(voidpf, voidpf stream) { return ce::CloseStream(FromStream(stream)) ? 0 : -1; }

int ZCALLBACK DeviceError(voidpf, voidpf stream) { return ce::StreamHasError(FromStream(stream)) ? 1 : 0; }

void FillDeviceIo(zlib_filefunc64_def* io) {
  io->zopen64_file = DeviceOpen;
  io->zread_file = DeviceRead;
  io->zwrite_file = DeviceWrite;
  io->ztell64_file = DeviceTell;
  io->zseek64_file = DeviceSeek;
  io->zclose_file = DeviceClose;
  io->zerror_file = DeviceError;
  io->opaque = nullptr;
}

ce::FileHandle ToHandle(ZipOutFile file) { return ce::FileHandle{static_cast<std::uint32_t>(file)}; }

bool CreateFolder(std::u16string_view path) {
  if (ce::CreateDirectory(path)) return true;
  std::uint32_t attributes = ce::GetFileAttributes(path);
  return attributes != ce::INVALID_FILE_ATTRIBUTES && (attributes & ce::FILE_ATTRIBUTE_DIRECTORY);
}

bool CanWrite(std::u16string_view path) {
  ce::FileHandle file = ce::CreateFile(path, ce::GENERIC_WRITE, ce::OPEN_EXISTING, 0);
  if (!file) return false;
  ce::CloseHandle(file);
  return true;
}

ZipOutFile CreateNewFile(std::u16string_view path, std::uint32_t attributes) {
  ce::FileHandle file = ce::CreateFile(path, ce::GENERIC_WRITE, ce::CREATE_NEW, attributes);
  return file ? ZipOutFile{file.value} : kNoOutFile;
}

bool WriteOut(ZipOutFile file, std::span<const std::byte> bytes) {
  std::size_t written = 0;
  return ce::WriteFile(ToHandle(file), bytes, &written) && written == bytes.size();
}

bool CloseOut(ZipOutFile file) {
  bool flushed = ce::FlushFileBuffers(ToHandle(file));
  return ce::CloseHandle(ToHandle(file)) && flushed;
}

// The kernel's rename never replaces, so an existing target that may be written
// is deleted first; one that is held open, read-only or in ROM refuses both.
bool ReplaceFile(std::u16string_view from, std::u16string_view to) {
  if (ce::GetFileAttributes(to) != ce::INVALID_FILE_ATTRIBUTES) {
    if (!CanWrite(to) || !ce::DeleteFile(to)) return false;
  }
  return ce::MoveFile(from, to);
}

bool DeleteOut(std::u16string_view path) { return ce::DeleteFile(path); }

bool SetAttributes(std::u16string_view path, std::uint32_t attributes) {
  return ce::SetFileAttributes(path, attributes);
}

bool SetTimes(std::u16string_view path, const ce::FileTime& creation, const ce::FileTime& lastAccess,
              const ce::FileTime& lastWrite) {
  return ce::SetFileTime(path, &creation, &lastAccess, &lastWrite);
}

std::uint32_t GetAttributes(std::u16string_view path) { return ce::GetFileAttributes(path); }

}  // namespace

const ZipFileSystem& DeviceZipFiles() {
  static const ZipFileSystem files{FillDeviceIo, GetAttributes, CreateFolder,   CanWrite,
                                   CreateNewFile, WriteOut,     CloseOut,       ReplaceFile,
                                   DeleteOut,     SetAttributes, SetTimes};
  return files;
}

}  // namespace uvo
