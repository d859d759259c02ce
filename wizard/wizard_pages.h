// The wizard's pages; start-up opens the main menu ("IDD_MAINMENU") with MainMenuProc.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace uvo {

std::intptr_t MainMenuProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

}  // namespace uvo
