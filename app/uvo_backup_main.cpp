// The entry point of UVOBackup: start-up with the pages of the wizard and the engines.
#include "app/startup.h"
#include "engine/backup_engine.h"
#include "engine/restore_engine.h"
#include "platform/ui/program/program_entry.h"
#include "wizard/wizard_pages.h"

int WinMain(ce::ModuleHandle instance, ce::ModuleHandle, const char16_t*, int) {
  return uvo::RunStartup(instance, {uvo::RestoreProgressProc, uvo::BackupProgressProc, uvo::MainMenuProc});
}
