#include "engine/restore_steps.h"

#include "archive/archive_extraction.h"
#include "engine/backup_gathering.h"
#include "platform/kernel/files.h"
#include "profile/profile_file.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_import.h"
#include "transfer/registry_transfer.h"
#include "transfer/volume_clone.h"

namespace uvo {
namespace {

constexpr char kMarkerSection[] = "Restore";
constexpr char kMarkerBegun[] = "Begun";
constexpr char kMarkerMail[] = "Mail";
constexpr char16_t kMessagingFolder[] = u"\\Windows\\Messaging";

bool Exists(std::u16string_view path) { return ce::GetFileAttributes(path) != ce::INVALID_FILE_ATTRIBUTES; }

// Marker keys are the file names without the leading backslash.
std::string MarkerKey(std::u16string_view path) {
  std::string key;
  for (char16_t c : path.substr(1)) key.push_back(static_cast<char>(c));
  return key;
}

bool MarkerHas(std::string_view key) {
  ProfileBuffer value{};
  return ReadProfileString(kRestoreMarkerPath, kMarkerSection, key, value) == kProfileOk && value[0] == '1';
}

void MarkerSet(std::string_view key) { WriteProfileString(kRestoreMarkerPath, kMarkerSection, key, "1"); }

// Puts the backup's copy of a volume in place of the live one, which is set
// aside first. A set-aside file this restore claimed in an interrupted run
// already holds the volume as it was, so the live file is then only an
// earlier run's copy and goes. The claim is written before the rename, so a
// claim without its file means the rename never happened. A failed rename
// keeps the backup's copy and names the piece.
void ReplaceVolume(std::u16string_view copy, std::u16string_view live, std::u16string_view setAside,
                   std::vector<std::u16string>& unrestored) {
  if (!Exists(copy)) return;
  const std::string claim = MarkerKey(setAside);
  if (Exists(setAside) && MarkerHas(claim)) {
    ce::DeleteFile(live);
  } else if (!Exists(setAside)) {
    MarkerSet(claim);
    ce::MoveFile(live, setAside);
  }
  if (!ce::MoveFile(copy, live)) unrestored.push_back(std::u16string(live) + u" (kept as " + std::u16string(copy) + u")");
}

void ImportMail(std::u16string_view backup) {
  if (!Exists(backup)) return;
  ImportMailStore(backup);
  ce::DeleteFile(backup);
}

// The message files of a custom backup come in their own archive, unpacked
// into \Windows over the emptied message folder, before the mail store.
void ImportMailWithMessages(std::u16string_view mailStore, std::u16string_view messages) {
  if (!Exists(mailStore)) return;
  DeleteTreeFiles(kMessagingFolder);
  ExtractArchive(messages, u"\\Windows", false);
  ce::DeleteFile(messages);
  ImportMail(mailStore);
}

void RestoreVolumeFile(std::u16string_view backup, std::u16string_view live) {
  if (!Exists(backup)) return;
  RestoreVolume(backup, live);
  ce::DeleteFile(backup);
}

void RestoreRegistryFile(std::u16string_view backup) {
  if (!Exists(backup)) return;
  RestoreRegistry(backup);
  ce::DeleteFile(backup);
}

}  // namespace

void BeginRestoreMarker() {
  if (!MarkerHas(kMarkerBegun)) MarkerSet(kMarkerBegun);
}

bool RestoreInterrupted() { return MarkerHas(kMarkerBegun); }

bool SetAsideClaimed(std::u16string_view setAside) { return MarkerHas(MarkerKey(setAside)); }

bool MailImportStarted() { return MarkerHas(kMarkerMail); }

void EndRestoreMarker() { ce::DeleteFile(kRestoreMarkerPath); }

void RemoveRestoreLeftovers() {
  for (std::u16string_view setAside : {std::u16string_view(kInitDbSetAside), std::u16string_view(kPimSetAside)}) {
    if (!SetAsideClaimed(setAside)) ce::DeleteFile(setAside);
  }
  ce::RemoveDirectory(kStagingFolder);
  ce::DeleteFile(kIdTableVolumePath);
}

std::vector<std::u16string> RestoreSteps() {
  std::vector<std::u16string> unrestored;
  for (const RestorePiece& piece : kRestorePlan) {
    switch (piece.putBack) {
      case PutBack::kImportMail:
        if (!piece.messages.empty()) {
          ImportMailWithMessages(piece.path, piece.messages);
        } else if (Exists(piece.path)) {
          // A full backup's message files came with the whole archive; should this
          // import be interrupted, the files it renamed are cleared before the next run unpacks.
          MarkerSet(kMarkerMail);
          ImportMail(piece.path);
        }
        break;
      case PutBack::kReplaceVolume:
        ReplaceVolume(piece.path, piece.live, piece.setAside, unrestored);
        break;
      case PutBack::kRestoreVolume:
        RestoreVolumeFile(piece.path, piece.live);
        break;
      case PutBack::kRestoreRegistry:
        RestoreRegistryFile(piece.path);
        break;
    }
  }
  ce::RemoveDirectory(kStagingFolder);
  return unrestored;
}

}  // namespace uvo
