// Start-up: the program's entry sequence. It lets one interactive copy run,
// starts the dialog kit, names a backup that lost its trailer (bytes behind the
// program, no signature at the end) in a box and ends with nothing changed,
// removes what an interrupted restore left behind and opens the run's first
// page: the restore dialog for a backup executable, the
// backup progress dialog at a scheduled minute on a scheduled day, else the
// main menu. A run ends by the quit request (every page opened after it closes
// at once) or by a soft reset.
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogkit/dialog_kit.h"
#include "engine/restore_plan.h"
#include "platform/kernel/types.h"
#include "platform/ui/resources.h"
#include "transfer/identifier_table.h"

namespace uvo {

// The main menu's caption, with two spaces; every other page has one.
inline constexpr std::u16string_view kMainMenuCaption = u"UVO  BackUp";

// Files an interrupted or finished restore can leave behind, deleted at every
// start; the identifier table's journal before its volume, so that it never
// meets a new volume of that name.
inline constexpr std::u16string_view kLeftoverFiles[] = {kInitDbSetAside, kPimSetAside, kIdTableJournalPath,
                                                         kIdTableVolumePath};

// The procedures of the pages start-up opens.
struct StartupPages {
  PageProc restore;         // "IDD_SFX"
  PageProc backupProgress;  // "IDD_PROCESS"
  PageProc mainMenu;        // "IDD_MAINMENU"
};

// The start-up sequence for the program's module; fills ProgramPath from the
// module file name first. Returns the exit code of the quit request that ended
// the run (0 unless an unattended backup failed), or 0.
int RunStartup(ce::ModuleHandle instance, const StartupPages& pages);

}  // namespace uvo
