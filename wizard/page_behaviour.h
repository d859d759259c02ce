// What every wizard page does alike: the full-screen set-up with its menu bar,
// the quit request, opening the next page, and the wait cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogkit/dialog_kit.h"

namespace uvo {

// Commands the pages share.
inline constexpr std::uint16_t kDoneCommand = 1;
inline constexpr std::uint16_t kBackCommand = 1027;
inline constexpr std::uint16_t kNextCommand = 1028;
inline constexpr std::uint16_t kCancelCommand = 1029;
inline constexpr std::uint16_t kAboutCommand = 40003;

// Full screen with the Done button and the input panel down (flags 13), then
// the page's own menu bar.
void SetUpPage(ce::WindowHandle page);

// Ends the run: every open page closes at once.
void PostQuitRequest();

// Back ends the page with result 1027, Cancel posts the quit request and About
// opens the about box on top; false for every other command.
bool HandleSharedCommand(ce::WindowHandle page, std::uint16_t command);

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
