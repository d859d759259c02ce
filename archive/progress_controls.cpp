#include "archive/progress_controls.h"

#include <string>

#include "platform/ui/window.h"

namespace uvo {

ce::WindowHandle ProgressBarWindow;
ce::WindowHandle PercentLabelWindow;
ce::WindowHandle StatusTextWindow;
int ProgressPercent = 0;

void ShowBarPosition(int position) {
  if (ProgressBarWindow) ce::SendMessage(ProgressBarWindow, ce::PBM_SETPOS, static_cast<ce::WPARAM>(position), 0);
}

void ShowPercent(int percent) {
  if (PercentLabelWindow) {
    const std::string digits = std::to_string(percent);
    std::u16string text(digits.begin(), digits.end());
    text.push_back(u'%');
    ce::SetWindowText(PercentLabelWindow, text);
  }
}

void ShowProgress(int position, int percent) {
  ShowBarPosition(position);
  ShowPercent(percent);
}

void ShowStatus(std::u16string_view text) {
  if (StatusTextWindow) ce::SetWindowText(StatusTextWindow, text);
}

}  // namespace uvo
