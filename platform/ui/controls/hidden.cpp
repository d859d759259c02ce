// Windows the pages create without showing them: the tab control
// ("SysTabControl32", no tabs) and the input-panel preference window
// ("SIPPREF"), whose presence makes edit fields of its parent raise and lower
// the input panel as they gain and lose the focus.
#include "platform/ui/controls/control_common.h"

namespace ce::host {
namespace {

LRESULT TabControlProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == TCM_GETITEMCOUNT) return 0;
  return DefWindowProc(w, message, wParam, lParam);
}

LRESULT SipPrefProc(WindowHandle w, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(w, message, wParam, lParam);
}

}  // namespace

void RegisterHiddenClasses() {
  RegisterWindowClass(kTabControlClassName, TabControlProc);
  RegisterWindowClass(kSipPrefClassName, SipPrefProc);
}

}  // namespace ce::host
