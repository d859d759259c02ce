/*
 * Lets the commands use the archive code on host files and puts its results into words. The first
 * functions turn a UTF-8 path into UTF-16 and pass it on with HostZipFiles, the table of host file
 * operations. FormatEntry prints one entry, and DescribeBackupPieces compares the entry names of
 * an already opened archive with the restore plan.
 */
#include "tools/uvo_device/host_backup.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "archive/zip_times.h"
#include "engine/restore_plan.h"
#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/host_zip_files.h"

namespace uvotool {

std::optional<uvo::BackupTrailer> ReadHostTrailer(const std::string& path, std::string* error) {
  return uvo::ReadBackupTrailer(ce::FromUtf8(path), error, uvo::HostZipFiles());
}

uvo::ProgramFile ExamineHostFile(const std::string& path) {
  return uvo::ExamineProgramFile(ce::FromUtf8(path), uvo::HostZipFiles());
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
  // UTC, so the listing does not depend on the host's time zone.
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
  // The name is appended outside the fixed buffer, so a long one is not cut off. The columns
  // before it take 55 characters, or 71 with two 20-digit sizes.
  return line + info.rawName;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, which octets above 0x7F can be as char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The archive's entry name of a piece's device path: \UVO_backup_temp\pim.vol
// is UVO_backup_temp/pim.vol.
std::string EntryNameOf(std::u16string_view devicePath) {
  // Drops the leading backslash; the path must not be empty, or substr throws.
  std::string name = ce::ToUtf8(devicePath.substr(1));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

}  // namespace

std::string DescribeBackupPieces(uvo::ZipReader* reader) {
  uvo::ZipEntryInfo info;
  // With index -1 the call describes the archive as a whole, and info.index is then used as the
  // number of entries.
  uvo::ZipGetEntryInfo(reader, -1, info);
  std::set<std::string> names;
  bool rootArchive = false;
  // The count is copied first because each round overwrites info.
  for (int i = 0, count = info.index; i < count && uvo::ZipGetEntryInfo(reader, i, info); ++i) {
    const std::string name = Lower(info.rawName);
    names.insert(name);
    // The names are in lower case by now, so the prefixes must be too. A single entry such as
    // windows/a.dll is enough to make it a full backup.
    rootArchive |= !name.starts_with("uvo_backup_temp/") && !name.starts_with("my documents/");
  }
  std::vector<std::string> present, absent;
  for (const uvo::RestorePiece& piece : uvo::kRestorePlan) {
    // A full backup is not expected to hold these, so they must not be listed as absent.
    if (rootArchive && !piece.inFullBackup) continue;
    // Looked up in lower case but reported as the plan spells it.
    const std::string name = EntryNameOf(piece.path);
    (names.contains(Lower(name)) ? present : absent).push_back(name);
  }
  if (!rootArchive) return "custom backup, pieces: " + Joined(present);
  return absent.empty() ? "full backup, every piece present" : "full backup, pieces absent: " + Joined(absent);
}

}  // namespace uvotool
