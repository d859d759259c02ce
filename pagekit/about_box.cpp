// The about box: opened from any page's Tools menu, on top of that page.
#include "pagekit/page_behaviour.h"

namespace uvo {

namespace {

// Done closes the box, About opens another; any other command ends the run.
bool AboutBoxCommand(ce::WindowHandle page, std::uint16_t command) {
  if (command == kPageDone) {
    ce::EndDialog(page, 1);
  } else if (command == kPageAbout) {
    OpenPage(u"IDD_ABOUTBOX", page, AboutBoxProc);
  } else {
    PostQuitRequest();
  }
  return true;
}

}  // namespace

std::intptr_t AboutBoxProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  return HandlePageMessage(page, message, wParam, AboutBoxCommand);
}

}  // namespace uvo
