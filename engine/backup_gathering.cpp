#include "engine/backup_gathering.h"

#include "archive/folder_archiver.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/ui/shell.h"
#include "schedule/schedule_launch.h"
#include "shared/device_control.h"
#include "shared/program_state.h"
#include "transfer/mail_export.h"
#include "transfer/registry_transfer.h"
#include "transfer/volume_clone.h"

namespace uvo {

namespace {

constexpr char16_t kMyDocuments[] = u"\\My Documents";

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  path.push_back(u'\\');
  path.append(name);
  return path;
}

// The volumes and registry of a full or scheduled backup, after the staging
// folder exists: plain copies of the two volumes the system does not hold open,
// the mail store export, the four clones and the registry.
void GatherFullBackup(bool showSteps, void (*afterStep)(int position)) {
  CopyVolumeFile(u"\\mxip_initdb.vol", Join(kStagingFolder, u"mxip_initdb.vol"));
  if (showSteps) afterStep(2);
  CopyVolumeFile(u"\\pim.vol", Join(kStagingFolder, u"pim.vol"));
  ExportMailStore(u"\\EmailBackup.vol");
  CloneVolume(u"\\ReplStorVol", Join(kStagingFolder, u"ReplStor.vol"));
  if (showSteps) afterStep(4);
  CloneVolume(u"\\mxip_notify.vol", u"\\notifyBackup.vol");
  CloneVolume(u"\\mxip_system.vol", u"\\systemBackup.vol");
  CloneVolume(u"\\mxip_lang.vol", u"\\langBackup.vol");
  SaveRegistry(u"\\RegBackUp.reg");
}

// The chosen pieces of a custom backup, written into folder.
void GatherCustomBackup(std::u16string_view folder) {
  if (Categories.pimData == 1) CopyVolumeFile(u"\\pim.vol", Join(folder, u"pim.vol"));
  if (Categories.emails == 1) {
    ArchiveMessaging(folder);
    ExportMailStore(Join(folder, u"Emailbackup.vol"));
  }
  if (Categories.registry == 1) SaveRegistry(Join(folder, u"RegBackUp.reg"));
}

}  // namespace

void DeleteTreeFiles(std::u16string_view folder) {
  std::u16string pattern(folder);
  pattern += u"\\*.*";
  ce::FindData data;
  ce::FindHandle listing = ce::FindFirstFile(pattern, data);
  if (!listing) return;
  do {
    const std::u16string path = Join(folder, data.name);
    if (data.attributes == ce::FILE_ATTRIBUTE_DIRECTORY) {
      DeleteTreeFiles(path);
    } else {
      ce::DeleteFile(path);
    }
  } while (ce::FindNextFile(listing, data));
  ce::FindClose(listing);
}

int CopyVolumeFile(std::u16string_view source, std::u16string_view destination) {
  ce::CopyFile(source, destination, false);
  return 1;
}

std::u16string GatherPieces(std::int32_t backupMode, void (*afterStep)(int position)) {
  switch (backupMode) {
    case kFullBackup:
      ce::CreateDirectory(kStagingFolder);
      GatherFullBackup(true, afterStep);
      return u"\\";
    case kCustomBackup:
      if (Categories.myDocuments == 1) {
        GatherCustomBackup(kMyDocuments);
        return kMyDocuments;
      }
      ce::CreateDirectory(kStagingFolder);
      GatherCustomBackup(kStagingFolder);
      return kStagingFolder;
    case kScheduledBackup:
      ce::SetCursor(ce::LoadCursor({}, ce::IDC_WAIT));
      CloseUserApplications();
      ce::CreateDirectory(TargetFolder);
      RegisterNextDayLaunch(ce::GetLocalTime());
      ce::CreateDirectory(kStagingFolder);
      GatherFullBackup(false, afterStep);
      return u"\\";
    default:
      return {};  // no mode chosen: nothing to gather or pack
  }
}

void RemoveStagingFolder() {
  DeleteTreeFiles(kStagingFolder);
  ce::RemoveDirectory(kStagingFolder);
}

}  // namespace uvo
