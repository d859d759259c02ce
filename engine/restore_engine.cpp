#include "engine/restore_engine.h"

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/archive_extraction.h"
#include "archive/progress_controls.h"
#include "dialogkit/control_fonts.h"
#include "engine/backup_gathering.h"
#include "engine/restore_plan.h"
#include "engine/restore_steps.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/threads.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "shared/device_control.h"
#include "transfer/identifier_table.h"

namespace uvo {
namespace {

ce::WindowHandle TaskbarWindow;
// The whole check of the running backup executable, once it passed: the
// extraction, which follows at once, need not check the file again.
std::optional<ArchiveCheck> CheckedBackup;
// Set once the user confirmed and the backup passed its check: from then on a
// close waits until the restore has done its work.
bool Confirmed = false;
// A close asked for while the restore was at work: the run then ends once the
// work is done, without the reset.
bool CloseRequested = false;

constexpr char16_t kQuestion[] = u"Restore cannot be canceled. Do you want to proceed? ";
constexpr char16_t kQuestionCaption[] = u"Caution";
constexpr char16_t kCaption[] = u"UVO Backup";
constexpr char16_t kNotStarted[] = u"The restore could not be started. Nothing on the device was changed.";
constexpr char16_t kResetRefused[] = u"The device could not be reset. Please restart the device.";
constexpr std::uint32_t kResetDelay = 500;
constexpr std::size_t kFindingsShown = 5;

// A need is rounded up and free space down, so that a refusal never reads as if the two were equal.
std::u16string Kilobytes(std::uint64_t bytes, bool roundUp) {
  return ce::FromUtf8(std::to_string(bytes / 1024 + (roundUp && bytes % 1024 != 0))) + u" KB";
}

// The room the restore takes at its peak: the unpacking's, and once more the
// size of each piece put back record by record, as the live volume grows while
// the backup's copy still lies beside it.
std::uint64_t RestoreRoomNeeded(const ArchiveCheck& check) {
  std::uint64_t needed = RoomNeeded(check, u"\\");
  for (const RestorePiece& piece : kRestorePlan) {
    if (piece.putBack != PutBack::kRestoreVolume && piece.putBack != PutBack::kImportMail) continue;
    for (const ArchiveFile& file : check.files) {
      if (ce::CompareNoCase(file.key, piece.path.substr(1)) == 0) needed += file.size;
    }
  }
  return needed;
}

// Ends a run that changed nothing: the taskbar comes back and the close message ends the program.
void EndUnchanged(ce::WindowHandle page) {
  EnableTaskbar(TaskbarWindow);
  TaskbarWindow = {};
  ce::SendMessage(page, ce::WM_CLOSE, 0, 0);
}

// Ends a run whose restore has done its work without resetting the device.
void EndWithoutReset() {
  EnableTaskbar(TaskbarWindow);
  TaskbarWindow = {};
  ce::PostQuitMessage(0);
}

std::intptr_t Open(ce::WindowHandle page) {
  TaskbarWindow = DisableTaskbar();
  Confirmed = false;
  CloseRequested = false;
  for (int id : {kRestoreStatusTextId, kRestorePercentLabelId}) Mivo_SetBoldFont(page, id);
  RemoveRestoreLeftovers();
  ProgressBarWindow = ce::GetDlgItem(page, kRestoreProgressBarId);
  PercentLabelWindow = ce::GetDlgItem(page, kRestorePercentLabelId);
  StatusTextWindow = ce::GetDlgItem(page, kRestoreStatusTextId);
  ShowPercent(1);
  if (ce::MessageBox(page, kQuestion, kQuestionCaption, ce::MB_YESNO) == ce::IDYES) {
    ce::PostMessage(page, MSG_START_RESTORE, 0, 0);
  } else {
    EndUnchanged(page);
  }
  return 1;
}

// The whole backup is checked, and the room for what it unpacks, before the
// device changes at all: a damaged or oversized backup is never half restored.
// Returns what is wrong, empty when the restore may go on.
std::u16string CheckBeforeRestoring() {
  ShowStatus(u"Checking the backup......");
  CheckedBackup.reset();
  int shown = -1;
  ArchiveCheck check =
      CheckArchive(ce::GetModuleFileName(), ArchiveCheckDepth::Data, DeviceZipFiles(), [&shown](int done, int total) {
        const int percent = done * 100 / total;
        if (percent == shown) return;
        shown = percent;
        ShowStatus(u"Checking the backup...... " + ce::FromUtf8(std::to_string(percent)) + u"%");
      });
  if (!check.SoundBackup()) {
    std::u16string text(kDamagedBackupText);
    for (std::size_t i = 0; i < check.damage.size() && i < kFindingsShown; ++i) {
      text += u"\n" + ce::FromUtf8(DescribeFinding(check.damage[i]));
    }
    if (!check.backupSignature) text += u"\nno backup trailer";
    return text;
  }
  if (const std::uint64_t needed = RestoreRoomNeeded(check); !HasRoomFor(needed, u"\\")) {
    std::uint64_t free = 0;
    ce::GetDiskFreeSpaceEx(u"\\", &free, nullptr, nullptr);
    return u"The device has no room for this backup: it needs " + Kilobytes(needed, true) + u" and " +
           Kilobytes(free, false) + u" are free. Nothing on the device was changed.";
  }
  CheckedBackup = std::move(check);
  return {};
}

// The worker is started before anything changes, so that a thread that cannot
// start leaves the device as it was; its first act has this thread prepare the
// restore (PrepareRestore).
std::intptr_t Start(ce::WindowHandle page) {
  if (const std::u16string problem = CheckBeforeRestoring(); !problem.empty()) {
    ce::MessageBox(page, problem, kCaption, ce::MB_OK | ce::MB_ICONERROR);
    EndUnchanged(page);
    return 0;
  }
  Confirmed = true;
  // The worker's one update per entry then costs one message to this thread, not two.
  OpenProgressRelay();
  const ce::ThreadHandle worker = ce::CreateThread(RestoreWorker);
  if (!worker) {
    Confirmed = false;
    CloseProgressRelay();
    ce::MessageBox(page, kNotStarted, kCaption, ce::MB_OK | ce::MB_ICONERROR);
    EndUnchanged(page);
    return 0;
  }
  ce::CloseHandle(worker);
  return 0;
}

std::intptr_t PrepareRestore() {
  BeginRestoreMarker();
  ShowStatus(u"Initialize The Restoring......");
  CloseUserApplications();
  CreateIdTable();
  ShowProgress(2, 2);
  return 0;
}

// The restore has done its work: a close asked for meanwhile ends the run now (1).
std::intptr_t FinishRestore() {
  if (!CloseRequested) return 0;
  EndWithoutReset();
  return 1;
}

std::intptr_t ReportResetRefused(ce::WindowHandle page) {
  ce::MessageBox(page, kResetRefused, kCaption, ce::MB_OK | ce::MB_ICONWARNING);
  EndWithoutReset();
  return 0;
}

std::intptr_t ReportPieces(ce::WindowHandle page, const std::vector<std::u16string>& pieces) {
  std::u16string text = u"These pieces could not be put back:";
  for (const std::u16string& piece : pieces) text += u"\n" + piece;
  ce::MessageBox(page, text, kCaption, ce::MB_OK | ce::MB_ICONWARNING);
  return 1;
}

}  // namespace

std::uint32_t RestoreWorker() {
  const ce::WindowHandle page = ce::GetParent(ProgressBarWindow);
  ce::SendMessage(page, MSG_PREPARE_RESTORE, 0, 0);
  ShowStatus(u"Restoring the files......");
  ShowProgress(3, 3);
  // Message files that an interrupted import renamed would stay beside the
  // ones unpacked again under their old names.
  if (RestoreInterrupted() && MailImportStarted()) DeleteTreeFiles(u"\\Windows\\Messaging");
  std::vector<std::u16string> unrestored;
  ExtractArchive(ce::GetModuleFileName(), u"\\", true, CheckedBackup ? &*CheckedBackup : nullptr, &unrestored);
  ShowPercent(92);
  ShowBarPosition(92);
  ShowStatus(u"Restoring the System Data.....");
  ShowProgress(96, 96);
  for (std::u16string& piece : RestoreSteps()) unrestored.push_back(std::move(piece));
  ShowStatus(u"Reset.....");
  ShowPercent(100);
  ShowBarPosition(100);
  ce::DeleteFile(kPimSetAside);
  ce::RemoveDirectory(kStagingFolder);
  EndRestoreMarker();
  if (!unrestored.empty()) {
    ce::SendMessage(page, MSG_REPORT_PIECES, 0, reinterpret_cast<ce::LPARAM>(&unrestored));
  }
  if (ce::SendMessage(page, MSG_RESTORE_FINISHED, 0, 0)) return 0;
  ce::Sleep(kResetDelay);
  if (!SoftReset()) ce::SendMessage(page, MSG_RESET_REFUSED, 0, 0);
  return 0;
}

std::intptr_t RestoreProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam) {
  switch (message) {
    case ce::WM_INITDIALOG:
      return Open(page);
    case ce::WM_CLOSE:
      // Once confirmed, the restore is not given up half done: the close waits until its work is done.
      if (Confirmed) {
        CloseRequested = true;
      } else {
        ce::PostQuitMessage(0);
      }
      return 0;
    case MSG_START_RESTORE:
      return Start(page);
    case MSG_PREPARE_RESTORE:
      return PrepareRestore();
    case MSG_RESTORE_FINISHED:
      return FinishRestore();
    case MSG_RESET_REFUSED:
      return ReportResetRefused(page);
    case MSG_REPORT_PIECES:
      return ReportPieces(page, *reinterpret_cast<const std::vector<std::u16string>*>(lParam));
    default:
      return ce::DefWindowProc(page, message, wParam, lParam);
  }
}

}  // namespace uvo
