// Host-only: the log of message boxes shown and who answers them when nobody is at the
// screen (UI scripts, tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"

namespace ce::host {

struct MessageBoxRecord {
  std::u16string caption;
  std::u16string text;
  std::uint32_t flags = 0;
  int result = 0;
};

// The boxes this process has shown, oldest first.
std::vector<MessageBoxRecord> ShownMessageBoxes();
void ClearShownMessageBoxes();

// Who answers boxes when no person does (tests, UI scripts): the function gets
// the box and returns the button. Without one, a box answers its default button.
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer);

// Whether a window is a message box that is up (for UI scripts).
bool IsMessageBoxWindow(WindowHandle window);

}  // namespace ce::host
