// The entry point of UVOBackup: start-up with the pages of the wizard, the
// schedule and the engines, which it hands to each other.
#include "app/startup.h"
#include "engine/backup_engine.h"
#include "engine/restore_engine.h"
#include "platform/ui/program/program_entry.h"
#include "schedule/pages/schedule_pages.h"
#include "wizard/wizard_pages.h"

int WinMain(ce::ModuleHandle instance, ce::ModuleHandle, const char16_t*, int) {
  uvo::WizardHandovers = {uvo::SchedulePageProc, uvo::BackupProgressProc};
  return uvo::RunStartup(instance, {uvo::RestoreProgressProc, uvo::BackupProgressProc, uvo::MainMenuProc});
}
