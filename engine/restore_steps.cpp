#include "engine/restore_steps.h"

#include "archive/archive_check.h"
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

// A piece whose put-back failed, named by where it belongs and where the
// backup's copy is kept.
std::u16string KeptPiece(std::u16string_view live, std::u16string_view copy) {
  return std::u16string(live) + u" (kept as " + std::u16string(copy) + u")";
}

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
  if (ce::MoveFile(copy, live)) return;
  // The live volume goes back under its name rather than leave the name empty.
  if (!Exists(live)) ce::MoveFile(setAside, live);
  unrestored.push_back(KeptPiece(live, copy));
}

// Runs a put-back step on the backup's copy; the copy goes only once the step
// succeeded, so a failed step keeps it and names the piece.
void PutBackFrom(std::u16string_view copy, std::u16string_view live, bool done,
                 std::vector<std::u16string>& unrestored) {
  if (done) {
    ce::DeleteFile(copy);
  } else {
    unrestored.push_back(KeptPiece(live, copy));
  }
}

void ImportMail(std::u16string_view backup, std::u16string_view live, std::vector<std::u16string>& unrestored) {
  if (!Exists(backup)) return;
  PutBackFrom(backup, live, ImportMailStore(backup) != 0, unrestored);
}

// The message files of a custom backup come in their own archive, unpacked
// into \Windows over the emptied message folder, before the mail store. The
// archive is checked before the folder is emptied: one that cannot be
// unpacked leaves the messages and the mail store as they are, and both
// backup copies are kept.
void ImportMailWithMessages(std::u16string_view mailStore, std::u16string_view live, std::u16string_view messages,
                            std::vector<std::u16string>& unrestored) {
  if (!Exists(mailStore)) return;
  const ArchiveCheck check = CheckArchive(messages, ArchiveCheckDepth::Headers);
  if (!check.ArchiveSound() || !HasRoomFor(check.totalSize, u"\\Windows")) {
    unrestored.push_back(Exists(messages) ? KeptPiece(kMessagingFolder, messages)
                                          : std::u16string(kMessagingFolder) + u" (its archive is missing)");
    unrestored.push_back(KeptPiece(live, mailStore));
    return;
  }
  DeleteTreeFiles(kMessagingFolder);
  std::vector<std::u16string> notWritten;
  const bool extracted = ExtractArchive(messages, u"\\Windows", false, &check, &notWritten) != 0;
  unrestored.insert(unrestored.end(), notWritten.begin(), notWritten.end());
  PutBackFrom(messages, kMessagingFolder, extracted, unrestored);
  ImportMail(mailStore, live, unrestored);
}

void RestoreVolumeFile(std::u16string_view backup, std::u16string_view live, std::vector<std::u16string>& unrestored) {
  if (!Exists(backup)) return;
  PutBackFrom(backup, live, RestoreVolume(backup, live) != 0, unrestored);
}

void RestoreRegistryFile(std::u16string_view backup, std::vector<std::u16string>& unrestored) {
  if (!Exists(backup)) return;
  PutBackFrom(backup, u"the registry", RestoreRegistry(backup) != 0, unrestored);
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
  ce::DeleteFile(kIdTableJournalPath);
  ce::DeleteFile(kIdTableVolumePath);
}

std::vector<std::u16string> RestoreSteps() {
  std::vector<std::u16string> unrestored;
  for (const RestorePiece& piece : kRestorePlan) {
    switch (piece.putBack) {
      case PutBack::kImportMail:
        if (!piece.messages.empty()) {
          ImportMailWithMessages(piece.path, piece.live, piece.messages, unrestored);
        } else if (Exists(piece.path)) {
          // A full backup's message files came with the whole archive; should this
          // import be interrupted, the files it renamed are cleared before the next run unpacks.
          MarkerSet(kMarkerMail);
          ImportMail(piece.path, piece.live, unrestored);
        }
        break;
      case PutBack::kReplaceVolume:
        ReplaceVolume(piece.path, piece.live, piece.setAside, unrestored);
        break;
      case PutBack::kRestoreVolume:
        RestoreVolumeFile(piece.path, piece.live, unrestored);
        break;
      case PutBack::kRestoreRegistry:
        RestoreRegistryFile(piece.path, unrestored);
        break;
    }
  }
  ce::RemoveDirectory(kStagingFolder);
  return unrestored;
}

}  // namespace uvo
