// Where an export reads from: a backup executable (full, custom or scheduled),
// a plain ZIP archive of one, or a device folder. Either way the source is laid
// out for the export's writers as host files: the volume holding contacts,
// appointments and tasks, the mail store, the folder of message files, the
// registry, and the documents.
//
// A backup is checked whole first, with the check the restore runs on itself;
// a damaged one is refused with the reason before anything is unpacked. Then
// the pieces the categories asked for need are unpacked into a work folder (the
// caller's, which it removes); the documents stay in the archive until they are
// written out. Which piece holds what is the restore's plan (engine/restore_plan.h):
// for each live volume the last piece present wins, as in a restore.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry_file.h"
#include "tools/uvo_device/export/export_report.h"
#include "tools/uvo_device/progress_line.h"

namespace uvotool {

// One document or folder of a backup: its entry and its path below My Documents.
struct DocumentEntry {
  int index = 0;
  std::u16string name;  // relative, \ between components
  bool folder = false;
};

struct ExportSource {
  std::string description;  // "a full backup", "a device"
  bool device = false;      // read from the attached device rather than unpacked
  std::optional<std::filesystem::path> pimVolume;
  std::optional<std::filesystem::path> mailVolume;
  std::optional<std::filesystem::path> messagesFolder;  // stands for \Windows\Messaging
  std::optional<ce::host::RegistryImage> registry;
  std::string registryProblem;  // why a registry the source holds could not be read
  bool documents = false;       // the source holds My Documents
  std::filesystem::path archive;            // a backup's archive, where its documents are
  std::vector<DocumentEntry> documentEntries;
  // Categories the source does not hold, with why ("mail: the backup holds no mail").
  std::vector<std::string> absent;
};

// Checks the backup at host path backup and unpacks what categories need into
// work. False with the reason (nothing unpacked is of use then) for a file that
// is no archive, a damaged or truncated one, or an archive that holds no backup.
bool OpenBackupSource(const std::filesystem::path& backup, const Categories& categories,
                      const std::filesystem::path& work, ProgressLine& progress, ExportSource* source,
                      std::string* reason);

// The attached device as a source: its live volumes, message files and
// registry are read where they are, never changed.
void OpenDeviceSource(const Categories& categories, ExportSource* source);

}  // namespace uvotool
