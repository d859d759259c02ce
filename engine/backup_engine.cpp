#include "engine/backup_engine.h"

#include <vector>

#include "archive/folder_archiver.h"
#include "archive/progress_controls.h"
#include "archive/zip_writer.h"
#include "dialogkit/control_fonts.h"
#include "engine/backup_gathering.h"
#include "engine/backup_target.h"
#include "engine/restore_steps.h"
#include "platform/kernel/files.h"
#include "platform/kernel/threads.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "profile/profile_file.h"
#include "profile/profile_text.h"
#include "shared/device_control.h"
#include "shared/program_state.h"
#include "transfer/identifier_table.h"

namespace uvo {

std::u16string ArchiveRoot;
std::u16string ArchivePath;

namespace {

// Which thread works: the user-interface thread gathers and finishes (and
// answers no Cancel meanwhile); the worker zips while the dialog stays responsive.
enum class Phase { kIdle, kGathering, kZipping, kFinishing, kCancelling };

Phase CurrentPhase = Phase::kIdle;
ce::ThreadHandle WorkerThread;
ce::WindowHandle TaskbarWindow;
// Whether the worker closed the archive whole; read once it has handed back.
bool ArchiveComplete = false;
// The pieces the gathering could not write: the backup is made without them.
std::vector<std::u16string> LeftOutPieces;

constexpr char16_t kCaption[] = u"UVO Backup";
constexpr char16_t kRestartQuestion[] =
    u"Backup has finished, would you like to restart? If you do not, some programs may not function properly.";

// The finishing question of a backup that lacks some of its pieces: it names them first.
std::u16string PartialRestartQuestion() {
  std::u16string text = u"Backup has finished without these pieces, which could not be saved: ";
  for (std::size_t i = 0; i < LeftOutPieces.size(); ++i) text += (i == 0 ? u"" : u", ") + LeftOutPieces[i];
  return text + u". Would you like to restart? If you do not, some programs may not function properly.";
}

std::u16string TargetPath() { return TargetFolder + u"\\" + BackupFileName; }

void ForgetControls() {
  CloseProgressRelay();
  ProgressBarWindow = {};
  PercentLabelWindow = {};
  StatusTextWindow = {};
}

// Ends the run without a reset: the taskbar comes back, the timer stops, the quit request goes out.
void EndRun(ce::WindowHandle page, int exitCode) {
  EnableTaskbar(TaskbarWindow);
  TaskbarWindow = {};
  ce::KillTimer(page, kKeepAwakeTimer);
  CurrentPhase = Phase::kIdle;
  ce::PostQuitMessage(exitCode);
}

std::intptr_t Open(ce::WindowHandle page) {
  TaskbarWindow = DisableTaskbar();
  for (int id : {kHeadingId, kPercentLabelId, kStatusTextId}) Mivo_SetBoldFont(page, id);
  ce::SetDlgItemText(page, kTargetPathId, TargetPath());
  ProgressBarWindow = ce::GetDlgItem(page, kProgressBarId);
  PercentLabelWindow = ce::GetDlgItem(page, kPercentLabelId);
  StatusTextWindow = ce::GetDlgItem(page, kStatusTextId);
  ShowStatus(u"Initialize  Backup....");
  ShowPercent(1);
  ShowBarPosition(1);
  ce::SetTimer(page, kKeepAwakeTimer, kKeepAwakePeriod, nullptr);
  ce::PostMessage(page, MSG_START_BACKUP, 0, 0);
  return 1;
}

std::intptr_t Gather() {
  CurrentPhase = Phase::kGathering;
  LeftOutPieces.clear();
  ArchiveRoot = GatherPieces(BackupMode, ShowBarPosition, LeftOutPieces);
  ShowPercent(6);
  ShowBarPosition(6);
  ShowStatus(u"Storing the files.Please wait patiently!");
  ArchiveComplete = false;
  SetArchiveStop(false);
  OpenProgressRelay();
  CurrentPhase = Phase::kZipping;
  WorkerThread = ce::CreateThread(ZipWorker);
  return 0;
}

// Deletes what the backup wrote besides the backup file: the temporary
// archive, the root pieces and the staging folder, with the progress of each step.
void RemoveTemporaryFiles() {
  ce::DeleteFile(ArchivePath);
  ShowBarPosition(95);
  ce::DeleteFile(kRootPieces[0]);
  ce::DeleteFile(kRootPieces[1]);
  ShowBarPosition(96);
  ce::DeleteFile(kRootPieces[2]);
  ce::DeleteFile(kRootPieces[3]);
  ShowBarPosition(97);
  ce::DeleteFile(kRootPieces[4]);
  DeleteTreeFiles(kStagingFolder);
  ShowBarPosition(98);
  ce::RemoveDirectory(kStagingFolder);
  ShowProgress(100, 100);
}

bool ResetAfterScheduledRun() {
  ProfileBuffer value{};
  ReadProfileString(ScheduleProfilePath, "Schbackfile", "Reset", value);
  return ProfileToInt(value.data()) == 1;
}

std::intptr_t Finish(ce::WindowHandle page) {
  // Cancel is waiting for the worker, which handed back just before it stopped.
  if (CurrentPhase != Phase::kZipping) return 1;
  CurrentPhase = Phase::kFinishing;
  const std::u16string target = TargetPath();
  const BackupOutcome outcome = WriteBackupExecutable(target, ce::GetModuleFileName(), ArchivePath, ArchiveComplete,
                                                      [] { ShowBarPosition(93); });
  ShowBarPosition(94);
  RemoveTemporaryFiles();
  ce::CloseHandle(WorkerThread);
  WorkerThread = {};
  ForgetControls();

  const bool unattended = BackupMode == kScheduledBackup;
  if (outcome != BackupOutcome::kWritten) {
    // A backup that was not written whole never reports success, nor resets the device.
    if (!unattended) {
      ce::MessageBox(page, BackupFailureText(outcome, target), kCaption, ce::MB_OK | ce::MB_ICONERROR);
    }
    EndRun(page, unattended ? kBackupFailedExitCode : 0);
    return 1;
  }
  // A reset that the kernel refuses returns; the run then ends as without one.
  if (unattended) {
    // Nobody is there to be told of missing pieces: the run's status says it.
    // The quit request goes first, so that a reset ending the run keeps it.
    const int exitCode = LeftOutPieces.empty() ? 0 : kBackupPartialExitCode;
    ce::PostQuitMessage(exitCode);
    if (ResetAfterScheduledRun()) SoftReset();
    EndRun(page, exitCode);
    return 1;
  }
  const bool reset = LeftOutPieces.empty()
                         ? ce::MessageBox(page, kRestartQuestion, kCaption, ce::MB_YESNO) == ce::IDYES
                         : ce::MessageBox(page, PartialRestartQuestion(), kCaption,
                                          ce::MB_YESNO | ce::MB_ICONWARNING) == ce::IDYES;
  if (!reset || !SoftReset()) EndRun(page, 0);
  return 1;
}

std::intptr_t Cancel(ce::WindowHandle page) {
  if (CurrentPhase != Phase::kZipping) return 1;
  CurrentPhase = Phase::kCancelling;
  // The worker stops at its next entry or buffer. Meanwhile its progress
  // messages, sent to this thread, are answered here.
  SetArchiveStop(true);
  if (WorkerThread) {
    while (ce::WaitForSingleObject(WorkerThread, 20) == ce::WAIT_TIMEOUT) {
      ce::MSG msg;
      ce::PeekMessage(&msg, {}, ce::PM_NOREMOVE);
    }
    ce::CloseHandle(WorkerThread);
    WorkerThread = {};
  }
  ForgetControls();
  if (OpenArchive) CloseZipArchive(OpenArchive);
  SetArchiveStop(false);
  RemoveStagingFolder();
  ce::DeleteFile(ArchivePath);
  for (std::u16string_view piece : kRootPieces) ce::DeleteFile(piece);
  EndRun(page, 0);
  return 1;
}

// The restore's own bookkeeping: an interrupted restore's marker is for its
// rerun alone, and the identifier table is scratch; a backup never carries them.
constexpr std::u16string_view kNeverBackedUp[] = {kRestoreMarkerPath, kIdTableVolumePath, kIdTableJournalPath};

}  // namespace

std::uint32_t ZipWorker() {
  ListStorageCards();
  ArchivePath = TemporaryArchiveName(TargetPath());
  OpenArchive = CreateZipArchive(ArchivePath);
  EntryTotal = 0;
  EntriesDone = 0;
  CountEntries(ArchiveRoot, EntryTotal);
  ArchiveFolder(ArchiveRoot, OpenArchive.get(), kNeverBackedUp);
  // A cancelled backup's archive is closed by the dialog.
  if (ArchiveStopRequested()) return 0;
  ArchiveComplete = CloseZipArchive(OpenArchive) == 1;
  ShowStatus(u"Clearing the Temp Files.....");
  ShowProgress(92, 92);
  ce::SendMessage(ce::GetParent(ProgressBarWindow), ce::WM_COMMAND, CMD_ARCHIVE_DONE, 0);
  return 0;
}

std::intptr_t BackupProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      return Open(page);
    case ce::WM_TIMER:
      SendKeepAwakeKey();
      return 0;
    case MSG_START_BACKUP:
      return Gather();
    case ce::WM_DESTROY:
      // A quit request from elsewhere ended the dialog: while zipping, the
      // worker is stopped and the partial files removed as by Cancel, before
      // the program ends under it; the taskbar comes back in any case.
      if (CurrentPhase == Phase::kZipping) Cancel(page);
      if (TaskbarWindow) EndRun(page, 0);
      return 0;
    case ce::WM_COMMAND:
      switch (ce::LOWORD(wParam)) {
        case kBackupCancelCommand:
          return Cancel(page);
        case CMD_ARCHIVE_DONE:
          return Finish(page);
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace uvo
