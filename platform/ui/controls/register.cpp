// Registers the dialog class and every control class once per process.
#include <mutex>

#include "platform/kernel/last_error.h"
#include "platform/ui/controls/control_common.h"
#include "platform/ui/controls/controls_host.h"

namespace ce {
namespace host {

// Registers the window classes behind a single once flag, so repeated or concurrent calls run the
// list one time and late callers wait for it to finish. Both init functions lead here, as does
// dialog creation.
void EnsureBuiltinClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDialogClass();
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterListViewClass();
    RegisterProgressClass();
    RegisterDateTimeClass();
    RegisterHiddenClasses();
    RegisterMenuBarClass();
  });
}

}  // namespace host

void InitCommonControls() { host::EnsureBuiltinClasses(); }

bool InitCommonControlsEx(const InitCommonControlsExRecord* record) {
  // Only presence and size are checked; whatever classes the record asks for, all are registered.
  if (!record || record->size != sizeof(InitCommonControlsExRecord)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  host::EnsureBuiltinClasses();
  return true;
}

}  // namespace ce
