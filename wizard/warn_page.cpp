// The warning page: the last page before the backup; Next closes the user's
// applications and starts the backup progress dialog.
#include "pagekit/page_behaviour.h"
#include "shared/device_control.h"
#include "wizard/wizard_pages.h"

namespace uvo {

namespace {

bool WarnPageCommand(ce::WindowHandle page, std::uint16_t command) {
  if (command != kPageNext) return false;
  {
    WaitCursor wait;
    CloseUserApplications();
  }
  OpenPage(u"IDD_PROCESS", page, WizardHandovers.backupProgress);
  return true;
}

}  // namespace

std::intptr_t WarnPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  return HandlePageMessage(page, message, wParam, WarnPageCommand);
}

}  // namespace uvo
