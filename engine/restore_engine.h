// The restore dialog ("IDD_SFX"): confirms, unpacks the running backup executable and puts every piece back.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace uvo {

std::intptr_t RestoreProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

}  // namespace uvo
