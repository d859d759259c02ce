// What every page of the wizard and the schedule does alike: the full-screen
// set-up with its menu bar and About box, the quit request, opening the next
// page, and the wait cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogkit/dialog_kit.h"

namespace uvo {

// Commands the pages share.
inline constexpr std::uint16_t kPageDone = 1;
inline constexpr std::uint16_t kPageBack = 1027;
inline constexpr std::uint16_t kPageNext = 1028;
inline constexpr std::uint16_t kPageCancel = 1029;
inline constexpr std::uint16_t kPageAbout = 40003;

// Full screen with the Done button and the input panel down (flags 13), then
// the page's own menu bar.
void SetUpPage(ce::WindowHandle page);

// Ends the run: every open page closes at once.
void PostQuitRequest();

// A page's own commands: true when it handled the command.
using CommandHandler = bool (*)(ce::WindowHandle page, std::uint16_t command);

// The behaviour every page shares, around its own commands: on opening the
// common set-up (a page with set-up of its own does both itself); the close
// message posts the quit request; a command goes to onCommand first, then
// Done ends the page with result 1, Back with result 1027, Cancel posts the
// quit request and About opens the about box on top. Everything else,
// the kit's private questions included, is answered 0.
std::intptr_t HandlePageMessage(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam,
                                CommandHandler onCommand);

// The page's own menu bar from menu resource 102 of the program ("Tools" with
// "About", command 40003; "Main" hidden). Returns the bar, or null when the
// shell could not create it; the last bar created is kept in PageMenuBar.
ce::WindowHandle CreatePageMenuBar(ce::WindowHandle page);
extern ce::WindowHandle PageMenuBar;

// The about box ("IDD_ABOUTBOX"), opened from any page's Tools menu on top of it.
std::intptr_t AboutBoxProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

// Opens a page of the program's own templates on top of parent; returns its result.
std::intptr_t OpenPage(std::u16string_view templateName, ce::WindowHandle parent, PageProc pageProc);

// Shows the wait cursor while it lives, then the normal one.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace uvo
