// Host-only: which template a dialog was created from, for UI scripts and tests.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

namespace ce::host {

// The name of the dialog resource the dialog was created from, or empty.
std::u16string DialogTemplateName(WindowHandle dialog);

}  // namespace ce::host
