// Host-only: registering the built-in window classes.
#pragma once

#include "platform/ui/controls/controls.h"

namespace ce::host {

// Registers the dialog class and every control class once per process.
void EnsureBuiltinClasses();
void RegisterDialogClass();

}  // namespace ce::host
