// The schedule pages; the main menu opens the first ("IDD_SCHEDULE") with SchedulePageProc.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace uvo {

std::intptr_t SchedulePageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

}  // namespace uvo
