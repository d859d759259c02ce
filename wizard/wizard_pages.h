// The wizard's pages. Start-up opens the main menu ("IDD_MAINMENU") with
// MainMenuProc; each page opens the next from its own procedure through the
// dialog kit, with itself as parent, so the open pages form a stack:
//
//   main menu -> (full) file page "IDD_PATHMENU" -> summary "IDD_NOTICE"
//             -> (custom) option page "IDD_OPTION" -> file page -> ...
//             -> (scheduled) the schedule page "IDD_SCHEDULE"
//   summary -> warning "IDD_WARN" -> backup progress "IDD_PROCESS"
//
// Every page, the about box included, goes full screen with the Done button,
// gets its own menu bar ("Tools" -> "About") and posts the quit request on
// Cancel and on the close message. Back ends the top page with result 1027.
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogkit/dialog_kit.h"
#include "platform/ui/dialog.h"

namespace uvo {

std::intptr_t MainMenuProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);
std::intptr_t OptionPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);
std::intptr_t PathPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);
std::intptr_t NoticePageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);
std::intptr_t WarnPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

// The pages of other flows that the wizard hands the run to, set by the
// program's entry point before start-up: the wizard does not know them.
struct HandoverPages {
  PageProc schedule = nullptr;        // "IDD_SCHEDULE", from the main menu
  PageProc backupProgress = nullptr;  // "IDD_PROCESS", from the warning page
};
extern HandoverPages WizardHandovers;

// The option page's list: the four categories, unticked, in the order of the
// CategorySelection fields.
void FillCategoryList(ce::WindowHandle list);
// Sets each CategorySelection field to 1 when its item is ticked, else 0.
void ReadCategorySelection(ce::WindowHandle list);

// Goes on to the summary page unless a file named BackupFileName (compared
// without regard to letter case, as the file system does) is in folder and the
// user, asked in a box owned by page, declines to overwrite it. On Yes the
// existing file is deleted at once. A folder that cannot be listed goes on.
void ConfirmOverwrite(std::u16string_view folder, ce::WindowHandle page);

}  // namespace uvo
