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

std::u16string_view FileName(std::u16string_view path) { return path.substr(path.rfind(u'\\') + 1); }

// The pieces of one backup, and which of them could not be written.
struct Gathering {
  std::vector<std::u16string>& leftOut;

  // Keeps the piece at path when its step wrote it whole; otherwise removes
  // what is there and names it among the pieces left out.
  void Keep(int written, std::u16string_view path) {
    if (written == 1) return;
    ce::DeleteFile(path);
    leftOut.emplace_back(FileName(path));
  }
  void Copy(std::u16string_view source, std::u16string_view piece) { Keep(CopyVolumeFile(source, piece), piece); }
  void Clone(std::u16string_view source, std::u16string_view piece) { Keep(CloneVolume(source, piece), piece); }
  void ExportMail(std::u16string_view piece) { Keep(ExportMailStore(piece), piece); }
  void SaveRegistryTo(std::u16string_view piece) { Keep(SaveRegistry(piece), piece); }

  // The volumes and registry of a full or scheduled backup, after the staging
  // folder exists: plain copies of the two volumes the system does not hold
  // open, the mail store export, the four clones and the registry.
  void FullBackup(bool showSteps, void (*afterStep)(int position)) {
    Copy(u"\\mxip_initdb.vol", Join(kStagingFolder, u"mxip_initdb.vol"));
    if (showSteps) afterStep(2);
    Copy(u"\\pim.vol", Join(kStagingFolder, u"pim.vol"));
    ExportMail(u"\\EmailBackup.vol");
    Clone(u"\\ReplStorVol", Join(kStagingFolder, u"ReplStor.vol"));
    if (showSteps) afterStep(4);
    Clone(u"\\mxip_notify.vol", u"\\notifyBackup.vol");
    Clone(u"\\mxip_system.vol", u"\\systemBackup.vol");
    Clone(u"\\mxip_lang.vol", u"\\langBackup.vol");
    SaveRegistryTo(u"\\RegBackUp.reg");
  }

  // The chosen pieces of a custom backup, written into folder.
  void CustomBackup(std::u16string_view folder) {
    if (Categories.pimData == 1) Copy(u"\\pim.vol", Join(folder, u"pim.vol"));
    if (Categories.emails == 1) {
      // The message archive says nothing of how it went: it is there or not.
      // (An earlier one of the same name stays, and is carried.)
      ArchiveMessaging(folder);
      const std::u16string messages = Join(folder, u"MessageBackup.zip");
      Keep(ce::GetFileAttributes(messages) != ce::INVALID_FILE_ATTRIBUTES ? 1 : 0, messages);
      ExportMail(Join(folder, u"Emailbackup.vol"));
    }
    if (Categories.registry == 1) SaveRegistryTo(Join(folder, u"RegBackUp.reg"));
  }
};

}  // namespace

void DeleteTreeFiles(std::u16string_view folder) {
  for (const ce::FindData& data : ce::ListFolder(folder)) {
    const std::u16string path = Join(folder, data.name);
    if (data.attributes == ce::FILE_ATTRIBUTE_DIRECTORY) {
      DeleteTreeFiles(path);
    } else {
      ce::DeleteFile(path);
    }
  }
}

int CopyVolumeFile(std::u16string_view source, std::u16string_view destination) {
  return ce::CopyFile(source, destination, false) ? 1 : 0;
}

std::u16string GatherPieces(std::int32_t backupMode, void (*afterStep)(int position),
                            std::vector<std::u16string>& leftOut) {
  Gathering gathering{leftOut};
  switch (backupMode) {
    case kFullBackup:
      ce::CreateDirectory(kStagingFolder);
      gathering.FullBackup(true, afterStep);
      return u"\\";
    case kCustomBackup:
      if (Categories.myDocuments == 1) {
        gathering.CustomBackup(kMyDocuments);
        return kMyDocuments;
      }
      ce::CreateDirectory(kStagingFolder);
      gathering.CustomBackup(kStagingFolder);
      return kStagingFolder;
    case kScheduledBackup:
      ce::SetCursor(ce::LoadCursor({}, ce::IDC_WAIT));
      CloseUserApplications();
      ce::CreateDirectory(TargetFolder);
      RegisterNextDayLaunch(ce::GetLocalTime());
      ce::CreateDirectory(kStagingFolder);
      gathering.FullBackup(false, afterStep);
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
