/*
 * Joins a copy of the running program and a finished archive into one executable, and words the
 * message for each way that can fail. WriteBackupExecutable runs the steps in a fixed order:
 * checks, copy, append, flush, rename. Each step runs only if the one before succeeded, and the
 * first failure decides the outcome. BackupFailureText turns that outcome into the user's text.
 */
#include "engine/backup_target.h"

#include <string>

#include "archive/backup_file.h"
#include "archive/folder_archiver.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"

namespace uvo {

namespace {

constexpr std::uint32_t kErrorFileExists = 80;

// Copies the program to a new file target + ".tmp" (or target + "(n).tmp" when
// that name is taken); empty when no copy could be made.
std::u16string CopyProgramToTemporary(std::u16string_view target, std::u16string_view programPath) {
  // Tries target.tmp, then target(1).tmp up to target(99).tmp.
  for (int n = 0; n < 100; ++n) {
    std::u16string candidate(target);
    if (n > 0) candidate += u"(" + ce::FromUtf8(std::to_string(n)) + u")";
    candidate += u".tmp";
    // The true makes the copy fail on an existing file, so the file deleted after a later failure
    // is one made here.
    if (ce::CopyFile(programPath, candidate, true)) return candidate;
    // Only a taken name is worth another try; other errors end the search at once.
    if (ce::GetLastError() != kErrorFileExists) break;
  }
  return {};
}

bool Flush(std::u16string_view path) {
  ce::FileHandle file = ce::CreateFile(path, ce::GENERIC_WRITE, ce::OPEN_EXISTING, 0);
  if (!file) return false;
  // The result is kept rather than returned, so that the handle is closed even when flushing
  // fails.
  const bool flushed = ce::FlushFileBuffers(file);
  return ce::CloseHandle(file) && flushed;
}

}  // namespace

std::u16string TemporaryArchiveName(std::u16string_view target) {
  std::u16string archive = FreeArchiveName(target);
  // Compared without case, as file names are: Backup.ZIP and backup.zip name the same file.
  if (ce::CompareNoCase(archive, target) == 0) archive = FreeArchiveName(std::u16string(target) + u".zip");
  return archive;
}

BackupOutcome WriteBackupExecutable(std::u16string_view target, std::u16string_view programPath,
                                    std::u16string_view archive, bool archiveComplete, void (*afterCopy)()) {
  // Both checks come before anything is created, so these returns have nothing to clean up.
  if (ce::GetFileAttributes(target) != ce::INVALID_FILE_ATTRIBUTES) return BackupOutcome::kTargetExists;
  if (!archiveComplete || ce::GetFileAttributes(archive) == ce::INVALID_FILE_ATTRIBUTES)
    return BackupOutcome::kArchiveMissing;
  const std::u16string temporary = CopyProgramToTemporary(target, programPath);
  if (temporary.empty()) return BackupOutcome::kWriteFailed;
  afterCopy();
  const int appended = AppendPayload(temporary, archive);
  BackupOutcome outcome = BackupOutcome::kWritten;
  if (appended == kAppendPayloadUnopenable) {
    // The order of the operands matters: the flush runs only after a complete append, and the
    // rename below only after a good flush.
    outcome = BackupOutcome::kArchiveMissing;
  } else if (appended != kAppendDone || !Flush(temporary)) {
    outcome = BackupOutcome::kWriteFailed;
  } else if (!ce::MoveFile(temporary, target)) {
    // MoveFile never replaces: a file that took the target's name meanwhile stays.
    outcome = ce::GetFileAttributes(target) != ce::INVALID_FILE_ATTRIBUTES ? BackupOutcome::kTargetExists
                                                                           : BackupOutcome::kWriteFailed;
  }
  // Only the temporary copy is removed; the archive stays for the caller.
  if (outcome != BackupOutcome::kWritten) ce::DeleteFile(temporary);
  return outcome;
}

std::u16string BackupFailureText(BackupOutcome outcome, std::u16string_view target) {
  const std::u16string name(target);
  switch (outcome) {
    case BackupOutcome::kTargetExists:
      return u"The backup was not saved: the file " + name + u" already exists and was left unchanged.";
    case BackupOutcome::kArchiveMissing:
      return u"The backup was not saved: its archive could not be written. Check that the folder of " + name +
             u" exists and has free space.";
    case BackupOutcome::kWriteFailed:
      return u"The backup was not saved: the file " + name +
             u" could not be written completely. The storage may be full.";
    case BackupOutcome::kWritten:
      break;
  }
  return {};
}

}  // namespace uvo
