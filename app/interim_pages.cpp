// Pages built on other branches, here until they land: each does only the
// common page behaviour, and closing it (Done, OK, Cancel or the close request)
// posts the quit request. The engineer of a page deletes its definition here.
#include "app/program_state.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "wizard/wizard_pages.h"

namespace uvo {
namespace {

constexpr std::uint32_t kCancelButton = 1029;

std::intptr_t CommonPage(std::uint32_t message, ce::WPARAM wParam) {
  switch (message) {
    case ce::WM_INITDIALOG: return 1;
    case ce::WM_CLOSE: ce::PostQuitMessage(0); return 1;
    case ce::WM_COMMAND:
      if (ce::LOWORD(wParam) == ce::IDOK || ce::LOWORD(wParam) == ce::IDCANCEL || ce::LOWORD(wParam) == kCancelButton) {
        ce::PostQuitMessage(0);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

std::intptr_t MainMenuProc(ce::WindowHandle, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM) {
  return CommonPage(message, wParam);
}

}  // namespace uvo
