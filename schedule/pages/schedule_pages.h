// The schedule pages; the main menu opens the first ("IDD_SCHEDULE") with
// SchedulePageProc. The schedule page collects the weekdays, the time and the
// options; the folder page ("IDD_SCHPATH") the backup folder; the summary page
// ("IDD_SCHFINISH") shows the schedule and, on Finish, writes the schedule
// profile and registers the program's first scheduled launch. Saving and
// switching the schedule off both end the program.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace uvo {

std::intptr_t SchedulePageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);
std::intptr_t ScheduleFolderPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam,
                                     ce::LPARAM lParam);
std::intptr_t ScheduleFinishPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam,
                                     ce::LPARAM lParam);

}  // namespace uvo
