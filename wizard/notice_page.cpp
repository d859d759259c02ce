// The summary page: the backup file's path, its estimated size and the free
// space where it goes.
#include "app/program_state.h"
#include "wizard/page_behaviour.h"
#include "wizard/size_estimate.h"
#include "wizard/wizard_pages.h"

namespace uvo {

namespace {
constexpr int kPathLabel = 1075;
constexpr int kEstimateLabel = 1024;
constexpr int kFreeSpaceLabel = 1078;
}  // namespace

std::intptr_t NoticePageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      ce::SetDlgItemText(page, kPathLabel, TargetFolder + u"\\" + BackupFileName);
      EstimateLabel = ce::GetDlgItem(page, kEstimateLabel);
      ShowFreeSpace(ce::GetDlgItem(page, kFreeSpaceLabel));
      // The estimate walks folders: it runs once the page is up.
      ce::PostMessage(page, ce::WM_COMMAND, kDoneCommand, 0);
      return 1;
    case ce::WM_CLOSE:
      PostQuitRequest();
      return 1;
    case ce::WM_COMMAND:
      switch (std::uint16_t command = ce::LOWORD(wParam)) {
        case kDoneCommand: RunEstimate(page); return 1;
        case kNextCommand: OpenPage(u"IDD_WARN", page, WarnPageProc); return 1;
        default: return HandleSharedCommand(page, command) ? 1 : 0;
      }
    default:
      return 0;
  }
}

}  // namespace uvo
