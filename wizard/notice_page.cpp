// The summary page: the backup file's path, its estimated size and the free
// space where it goes.
#include "pagekit/page_behaviour.h"
#include "shared/program_state.h"
#include "wizard/size_estimate.h"
#include "wizard/wizard_pages.h"

namespace uvo {

namespace {

constexpr int kPathLabel = 1075;
constexpr int kEstimateLabel = 1024;
constexpr int kFreeSpaceLabel = 1078;

// Done (and the command the page posts itself on opening) runs the estimate.
bool NoticePageCommand(ce::WindowHandle page, std::uint16_t command) {
  switch (command) {
    case kPageDone: RunEstimate(page); return true;
    case kPageNext: OpenPage(u"IDD_WARN", page, WarnPageProc); return true;
    default: return false;
  }
}

}  // namespace

std::intptr_t NoticePageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  if (message != ce::WM_INITDIALOG) return HandlePageMessage(page, message, wParam, NoticePageCommand);
  SetUpPage(page);
  ce::SetDlgItemText(page, kPathLabel, TargetFolder + u"\\" + BackupFileName);
  EstimateLabel = ce::GetDlgItem(page, kEstimateLabel);
  ShowFreeSpace(ce::GetDlgItem(page, kFreeSpaceLabel));
  // The estimate walks folders: it runs once the page is up.
  ce::PostMessage(page, ce::WM_COMMAND, kPageDone, 0);
  return 1;
}

}  // namespace uvo
