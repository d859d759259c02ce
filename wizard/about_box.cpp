// The about box: opened from any page's Tools menu, on top of that page.
#include "wizard/page_behaviour.h"
#include "wizard/wizard_pages.h"

namespace uvo {

std::intptr_t AboutBoxProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  switch (message) {
    case ce::WM_INITDIALOG:
      SetUpPage(page);
      return 1;
    case ce::WM_CLOSE:
      PostQuitRequest();
      return 1;
    case ce::WM_COMMAND:
      switch (ce::LOWORD(wParam)) {
        case kDoneCommand: ce::EndDialog(page, 1); return 1;
        case kAboutCommand: OpenPage(u"IDD_ABOUTBOX", page, AboutBoxProc); return 1;
        default: PostQuitRequest(); return 1;
      }
    default:
      return 0;
  }
}

}  // namespace uvo
