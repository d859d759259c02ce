#include "tools/uvo_device/host_backup.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "archive/zip_times.h"
#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/host_zip_files.h"

namespace uvotool {

std::optional<uvo::BackupTrailer> ReadHostTrailer(const std::string& path, std::string* error) {
  return uvo::ReadBackupTrailer(ce::FromUtf8(path), error, uvo::HostZipFiles());
}

uvo::ZipReaderPtr OpenHostArchive(const std::string& path, std::string* error) {
  return uvo::OpenZipArchive(ce::FromUtf8(path), uvo::HostZipFiles(), error);
}

uvo::ArchiveCheck CheckHostArchive(const std::string& path, uvo::ArchiveCheckDepth depth,
                                   const uvo::CheckProgress& afterEntry) {
  return uvo::CheckArchive(ce::FromUtf8(path), depth, uvo::HostZipFiles(), afterEntry);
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
