// The restore's put-back steps and the marker of a restore in progress.
//
// Each step runs when its trigger file exists and consumes it once it has
// succeeded: the mail store is imported, a live volume is set aside and the
// backup's copy renamed into its place, a volume or the registry is restored.
// A step that fails keeps the backup's copy and names its piece. Every step can run twice:
// a restore that was interrupted (the program killed, the device reset) is
// run again from the same backup executable, whose unpacking brings every
// trigger file back, and ends as a restore that was never interrupted. The
// marker file remembers, across such runs, which set-aside files hold the
// volumes as they were before the restore began and whether the full
// backup's mail import had started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/restore_plan.h"

namespace uvo {

inline constexpr char16_t kRestoreMarkerPath[] = u"\\UVORestore.ini";

// Starts the marker of a restore in progress (an existing one, from an
// interrupted run of it, is kept).
void BeginRestoreMarker();
// Whether an interrupted restore left its marker.
bool RestoreInterrupted();
// Whether the marker claims setAside as this restore's copy of the live volume.
bool SetAsideClaimed(std::u16string_view setAside);
// Whether the interrupted run had started importing the full backup's mail store.
bool MailImportStarted();
void EndRestoreMarker();

// Deletes the leftovers of an earlier restore: the set-aside volumes that no
// interrupted restore still needs, the empty staging folder and the
// identifier table's volume.
void RemoveRestoreLeftovers();

// Runs the put-back steps of kRestorePlan in order, then removes the staging folder.
// Returns the pieces that could not be put back, one line each ("\pim.vol
// (kept as \UVO_backup_temp\pim.vol)"), and the message files a custom
// backup's archive could not write; the backup copies of those pieces stay
// where the unpacking put them.
std::vector<std::u16string> RestoreSteps();

}  // namespace uvo
