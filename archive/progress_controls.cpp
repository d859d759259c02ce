/*
 * Turns progress numbers into window messages for the dialog's controls. ShowProgress updates the
 * bar and the label itself or, while RelayWindow is set, packs both numbers into one message that
 * RelayProc unpacks with the same two functions. Each step tests its handle first, so a missing
 * relay only changes the route.
 */
#include "archive/progress_controls.h"

#include <string>

#include "platform/ui/window.h"

namespace uvo {

ce::WindowHandle ProgressBarWindow;
ce::WindowHandle PercentLabelWindow;
ce::WindowHandle StatusTextWindow;
int ProgressPercent = 0;

namespace {

constexpr char16_t kRelayClassName[] = u"UvoProgressRelay";
constexpr std::uint32_t kRelayProgress = ce::WM_USER + 1;
ce::WindowHandle RelayWindow;

ce::LRESULT RelayProc(ce::WindowHandle window, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam) {
  // Everything but the private message needs the default handling, including the messages that
  // arrive while the window is being created.
  if (message != kRelayProgress) return ce::DefWindowProc(window, message, wParam, lParam);
  ShowBarPosition(static_cast<int>(wParam));
  ShowPercent(static_cast<int>(lParam));
  return 0;
}

}  // namespace

void ShowBarPosition(int position) {
  if (ProgressBarWindow) ce::SendMessage(ProgressBarWindow, ce::PBM_SETPOS, static_cast<ce::WPARAM>(position), 0);
}

void ShowPercent(int percent) {
  if (PercentLabelWindow) {
    const std::string digits = std::to_string(percent);
    // Decimal digits and a minus sign are ASCII, so widening char by char gives valid UTF-16: 14
    // becomes "14%".
    std::u16string text(digits.begin(), digits.end());
    text.push_back(u'%');
    ce::SetWindowText(PercentLabelWindow, text);
  }
}

void ShowProgress(int position, int percent) {
  if (RelayWindow) {
    ce::SendMessage(RelayWindow, kRelayProgress, static_cast<ce::WPARAM>(position), static_cast<ce::LPARAM>(percent));
    return;
  }
  ShowBarPosition(position);
  ShowPercent(percent);
}

void OpenProgressRelay() {
  if (!ProgressBarWindow) return;
  // Taken when an earlier dialog registered it; without the class no relay opens.
  ce::RegisterWindowClass(kRelayClassName, RelayProc);
  // A failed creation leaves the handle empty, and ShowProgress then sends both updates directly.
  RelayWindow =
      ce::CreateWindowEx(0, kRelayClassName, u"", ce::WS_CHILD, 0, 0, 0, 0, ce::GetParent(ProgressBarWindow), 0);
}

void CloseProgressRelay() {
  // As a child, the relay is destroyed along with its dialog, so the handle may already be dead
  // here.
  if (RelayWindow && ce::IsWindow(RelayWindow)) ce::DestroyWindow(RelayWindow);
  RelayWindow = {};
}

void ShowStatus(std::u16string_view text) {
  if (StatusTextWindow) ce::SetWindowText(StatusTextWindow, text);
}

}  // namespace uvo
