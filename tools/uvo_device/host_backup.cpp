#include "tools/uvo_device/host_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "archive/host_zip_files.h"
#include "archive/zip_times.h"
#include "platform/kernel/device_paths.h"

namespace uvotool {

std::optional<uvo::BackupTrailer> ReadHostTrailer(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    *error = "cannot open " + path;
    return std::nullopt;
  }
  auto readAt = [fd](std::uint64_t offset, std::span<std::byte> bytes) {
    return pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
  };
  auto trailer = uvo::ParseBackupTrailer(static_cast<std::uint64_t>(st.st_size), readAt, error);
  close(fd);
  return trailer;
}

uvo::ZipReaderPtr OpenHostArchive(const std::string& path) {
  return uvo::OpenZipArchive(ce::FromUtf8(path), uvo::HostZipFiles());
}

std::string FormatEntry(const uvo::ZipEntryInfo& info) {
  const std::time_t seconds = uvo::UnixTimeFromFileTime(info.lastWriteTime);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  const char letters[] = {(info.attributes & ce::FILE_ATTRIBUTE_READONLY) ? 'R' : '-',
                          (info.attributes & ce::FILE_ATTRIBUTE_HIDDEN) ? 'H' : '-',
                          (info.attributes & ce::FILE_ATTRIBUTE_SYSTEM) ? 'S' : '-',
                          (info.attributes & ce::FILE_ATTRIBUTE_ARCHIVE) ? 'A' : '-',
                          (info.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) ? 'D' : '-', '\0'};
  char line[128];
  std::snprintf(line, sizeof line, "%12" PRIu64 " %12" PRIu64 "  %s  %s  ", info.size, info.compressedSize, when,
                letters);
  return line + info.rawName;
}

}  // namespace uvotool
