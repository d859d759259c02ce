// The main menu: the choice of full, custom or scheduled backup.
#include "pagekit/page_behaviour.h"
#include "platform/ui/controls/controls.h"
#include "shared/program_state.h"
#include "wizard/wizard_pages.h"

namespace uvo {

HandoverPages WizardHandovers;

namespace {

constexpr int kFullBackupButton = 1001;
constexpr int kCustomBackupButton = 1020;
constexpr int kScheduledBackupButton = 1021;

int ButtonOfMode() {
  if (BackupMode == kCustomBackup) return kCustomBackupButton;
  if (BackupMode == kScheduledBackup) return kScheduledBackupButton;
  BackupMode = kFullBackup;
  return kFullBackupButton;
}

void OpenPageOfMode(ce::WindowHandle page) {
  switch (BackupMode) {
    case kFullBackup: OpenPage(u"IDD_PATHMENU", page, PathPageProc); break;
    case kCustomBackup: OpenPage(u"IDD_OPTION", page, OptionPageProc); break;
    case kScheduledBackup: OpenPage(u"IDD_SCHEDULE", page, WizardHandovers.schedule); break;
    default: break;
  }
}

// Done ends the run here; Back is disabled.
bool MainMenuCommand(ce::WindowHandle page, std::uint16_t command) {
  switch (command) {
    case kPageDone: PostQuitRequest(); return true;
    case kFullBackupButton: BackupMode = kFullBackup; return true;
    case kCustomBackupButton: BackupMode = kCustomBackup; return true;
    case kScheduledBackupButton: BackupMode = kScheduledBackup; return true;
    case kPageNext: OpenPageOfMode(page); return true;
    case kPageBack: return true;
    default: return false;
  }
}

}  // namespace

std::intptr_t MainMenuProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  if (message != ce::WM_INITDIALOG) return HandlePageMessage(page, message, wParam, MainMenuCommand);
  SetUpPage(page);
  ce::SendMessage(ce::GetDlgItem(page, ButtonOfMode()), ce::BM_SETCHECK, ce::BST_CHECKED, 0);
  return 1;
}

}  // namespace uvo
