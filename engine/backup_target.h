// Writing the backup executable at the target path. The program's copy is
// built under a temporary name in the target folder and renamed to the target
// only once the payload is appended and flushed, so the target never holds an
// incomplete backup; an existing target is never replaced.
#pragma once

#include <string>
#include <string_view>

namespace uvo {

enum class BackupOutcome {
  kWritten,
  kTargetExists,     // a file of the target's name exists: left unchanged
  kArchiveMissing,   // the archive does not exist or could not be closed whole
  kWriteFailed,      // copying, appending or flushing failed (a full disk, ...)
};

// The temporary archive's path for target: FreeArchiveName of the target, or,
// when that is the target itself (a name ending in ".zip"), of the target with
// ".zip" appended, so that the payload is never the file it is appended to.
std::u16string TemporaryArchiveName(std::u16string_view target);

// Makes target a backup executable of programPath with the archive as payload.
// afterCopy is called once the program's copy exists (progress 93). Leaves no
// file of its own behind when it fails.
BackupOutcome WriteBackupExecutable(std::u16string_view target, std::u16string_view programPath,
                                    std::u16string_view archive, bool archiveComplete, void (*afterCopy)());

// What a failed outcome tells the user, naming the target.
std::u16string BackupFailureText(BackupOutcome outcome, std::u16string_view target);

}  // namespace uvo
