// The main menu: the choice of full, custom or scheduled backup.
#include "pagekit/page_behaviour.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "resources/resource.h"
#include "schedule/schedule_profile.h"
#include "shared/program_state.h"
#include "wizard/wizard_pages.h"

namespace uvo {

HandoverPages WizardHandovers;

namespace {

// Posted to itself when the menu opens, so that a box about the schedule
// comes up over the menu already shown.
constexpr std::uint32_t kCheckScheduleMessage = ce::WM_USER + 1;

int ButtonOfMode() {
  if (BackupMode == kCustomBackup) return IDC_CUSTOM_BACKUP;
  if (BackupMode == kScheduledBackup) return IDC_SCHEDULED_BACKUP;
  BackupMode = kFullBackup;
  return IDC_FULL_BACKUP;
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
    case IDC_FULL_BACKUP: BackupMode = kFullBackup; return true;
    case IDC_CUSTOM_BACKUP: BackupMode = kCustomBackup; return true;
    case IDC_SCHEDULED_BACKUP: BackupMode = kScheduledBackup; return true;
    case kPageNext: OpenPageOfMode(page); return true;
    case kPageBack: return true;
    default: return false;
  }
}

// A schedule profile that cannot be read stops the schedule without a word:
// its launches no longer match the clock. Said once, when the menu opens.
void CheckSchedule(ce::WindowHandle page) {
  if (CheckScheduleProfile(ScheduleProfilePath) != ScheduleProfileState::kUnreadable) return;
  ce::MessageBox(page,
                 u"The schedule in " + ScheduleProfilePath +
                     u" cannot be read. Please set the schedule again under Scheduled Backup.",
                 u"UVO Backup", ce::MB_OK | ce::MB_ICONWARNING);
}

}  // namespace

std::intptr_t MainMenuProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      ce::SendMessage(ce::GetDlgItem(page, ButtonOfMode()), ce::BM_SETCHECK, ce::BST_CHECKED, 0);
      ce::PostMessage(page, kCheckScheduleMessage, 0, 0);
      return 1;
    case kCheckScheduleMessage:
      CheckSchedule(page);
      return 1;
    default:
      return HandlePageMessage(page, message, wParam, MainMenuCommand);
  }
}

}  // namespace uvo
