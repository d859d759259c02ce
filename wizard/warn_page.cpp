// The warning page: the last page before the backup; Next closes the user's
// applications and starts the backup progress dialog.
#include "app/device_control.h"
#include "engine/backup_engine.h"
#include "wizard/page_behaviour.h"
#include "wizard/wizard_pages.h"

namespace uvo {

std::intptr_t WarnPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      return 1;
    case ce::WM_CLOSE:
      PostQuitRequest();
      return 1;
    case ce::WM_COMMAND:
      switch (std::uint16_t command = ce::LOWORD(wParam)) {
        case kDoneCommand: ce::EndDialog(page, 1); return 1;
        case kNextCommand: {
          {
            WaitCursor wait;
            CloseUserApplications();
          }
          OpenPage(u"IDD_PROCESS", page, BackupProgressProc);
          return 1;
        }
        default: return HandleSharedCommand(page, command) ? 1 : 0;
      }
    default:
      return 0;
  }
}

}  // namespace uvo
