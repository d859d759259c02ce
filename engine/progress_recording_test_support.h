// Test support for the progress dialogs: records what the bar, the percent
// label and the status text are told, in order, as "bar N", "label TEXT" and
// "status TEXT".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/device_paths.h"
#include "platform/ui/window.h"

namespace uvo::test {

// The events recorded so far.
inline std::vector<std::string> ProgressEvents;
// Called with each event once it is recorded, on the thread that shows it.
inline std::function<void(const std::string& event)> OnProgressEvent;

namespace progress_recording {

struct Control {
  ce::WindowProc original = nullptr;
  const char* kind = "";  // "bar", "label" or "status"
};
inline std::map<ce::WindowHandle, Control> Controls;

inline ce::LRESULT RecordingProc(ce::WindowHandle window, std::uint32_t message, ce::WPARAM wParam,
                                 ce::LPARAM lParam) {
  const Control control = Controls[window];
  const ce::LRESULT result = ce::CallWindowProc(control.original, window, message, wParam, lParam);
  std::string event;
  if (message == ce::PBM_SETPOS) {
    event = "bar " + std::to_string(wParam);
  } else if (message == ce::WM_SETTEXT) {
    event = std::string(control.kind) + " " + ce::ToUtf8(reinterpret_cast<const char16_t*>(lParam));
  } else {
    return result;
  }
  ProgressEvents.push_back(event);
  if (OnProgressEvent) OnProgressEvent(event);
  return result;
}

}  // namespace progress_recording

// Records the page's bar, percent label and status text from now on; called
// by a dialog procedure on WM_INITDIALOG, before the engine's procedure.
inline void RecordProgressControls(ce::WindowHandle page, int barId, int labelId, int statusId) {
  for (const auto& [id, kind] : {std::pair{barId, "bar"}, std::pair{labelId, "label"}, std::pair{statusId, "status"}}) {
    const ce::WindowHandle control = ce::GetDlgItem(page, id);
    progress_recording::Controls[control] = {
        reinterpret_cast<ce::WindowProc>(ce::SetWindowLong(
            control, ce::GWL_WNDPROC, reinterpret_cast<ce::LPARAM>(&progress_recording::RecordingProc))),
        kind};
  }
}

// Forgets the events, the controls and the hook.
inline void ClearProgressRecording() {
  ProgressEvents.clear();
  progress_recording::Controls.clear();
  OnProgressEvent = nullptr;
}

inline bool TaskbarEnabled() { return ce::IsWindowEnabled(ce::FindWindow(u"HHTaskBar", {})); }

}  // namespace uvo::test
