// The main menu: the choice of full, custom or scheduled backup.
#include "app/program_state.h"
#include "platform/ui/controls/controls.h"
#include "schedule/schedule_pages.h"
#include "wizard/page_behaviour.h"
#include "wizard/wizard_pages.h"

namespace uvo {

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
    case kScheduledBackup: OpenPage(u"IDD_SCHEDULE", page, SchedulePageProc); break;
    default: break;
  }
}

}  // namespace

std::intptr_t MainMenuProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      ce::SendMessage(ce::GetDlgItem(page, ButtonOfMode()), ce::BM_SETCHECK, ce::BST_CHECKED, 0);
      return 1;
    case ce::WM_CLOSE:
      PostQuitRequest();
      return 1;
    case ce::WM_COMMAND:
      switch (std::uint16_t command = ce::LOWORD(wParam)) {
        case kDoneCommand: PostQuitRequest(); return 1;
        case kFullBackupButton: BackupMode = kFullBackup; return 1;
        case kCustomBackupButton: BackupMode = kCustomBackup; return 1;
        case kScheduledBackupButton: BackupMode = kScheduledBackup; return 1;
        case kNextCommand: OpenPageOfMode(page); return 1;
        case kBackCommand: return 0;  // the button is disabled
        default: return HandleSharedCommand(page, command) ? 1 : 0;
      }
    default:
      return 0;
  }
}

}  // namespace uvo
