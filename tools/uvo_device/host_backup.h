// Backup executables and archives on the host, for the inspect, verify and
// extract commands: the trailer of a host file, the archive, its whole check,
// and one line per entry.
#pragma once

#include <optional>
#include <string>

#include "archive/archive_check.h"
#include "archive/backup_file.h"
#include "archive/zip_reader.h"

namespace uvotool {

// The trailer of the host file at path, or nullopt with a reason in *error.
std::optional<uvo::BackupTrailer> ReadHostTrailer(const std::string& path, std::string* error);

// uvo::ExamineProgramFile on the host file at path.
uvo::ProgramFile ExamineHostFile(const std::string& path);

// Opens the host file at path as an archive (a backup executable or a plain
// ZIP); empty with the reason in *error when given.
uvo::ZipReaderPtr OpenHostArchive(const std::string& path, std::string* error = nullptr);

// uvo::CheckArchive on the host file at path.
uvo::ArchiveCheck CheckHostArchive(const std::string& path, uvo::ArchiveCheckDepth depth,
                                   const uvo::CheckProgress& afterEntry = {});

// "size  compressed  YYYY-MM-DD HH:MM:SS  RHSAD  name" with - for absent attributes.
std::string FormatEntry(const uvo::ZipEntryInfo& info);

// What a backup's archive holds of the pieces a restore puts back. A full or
// scheduled backup (an archive of the root: entries outside the staging
// folder and My Documents) holds every piece of its mode: "full backup, every
// piece present", or "full backup, pieces absent: notifyBackup.vol, ...". A
// custom backup holds the pieces of the categories chosen, which it does not
// record: "custom backup, pieces: UVO_backup_temp/RegBackUp.reg" ("none" for
// none). Entry names are compared without regard to letter case.
std::string DescribeBackupPieces(uvo::ZipReader* reader);

}  // namespace uvotool
