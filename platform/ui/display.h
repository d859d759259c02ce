// The displays a program runs with on the host: an SDL2 window showing the
// device's screen (mouse as pen, keyboard, F5 or R rotates the screen), the
// headless framebuffer, and a UI script driving either.
//
// uvo-device run chooses them through the environment of the program it starts:
//   UVO_DISPLAY    "window" or "headless" (default: headless)
//   UVO_UI_SCRIPT  a UI script to run against the program
//   UVO_INPUT_TIMEOUT  seconds a headless run without a script, or past the
//                  script's last line, may wait for input before it is ended
//                  with kInputTimeoutExitStatus (default kDefaultInputTimeoutSeconds
//                  after a script, for ever without one)
// When no window can be opened (no display), the program says so on stderr and
// runs headless. A failing script line ends the program with kScriptFailedExitStatus
// after printing the line and the reason; when the script has run to its end,
// the program runs on until it ends by itself (or, headless, until it waits
// for input longer than the timeout). Host-only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ce::host {

inline constexpr int kScriptFailedExitStatus = 3;
inline constexpr int kInputTimeoutExitStatus = 4;
inline constexpr int kDefaultInputTimeoutSeconds = 60;

enum class DisplayKind { Headless, Window };

struct DisplayOptions {
  DisplayKind kind = DisplayKind::Headless;
  std::optional<std::filesystem::path> script;
  int inputTimeoutSeconds = 0;  // 0: wait for ever
};

// Reads the options from the environment.
DisplayOptions DisplayOptionsFromEnvironment();
// Starts the display (and the script) for this run; false with a reason when
// the script cannot be read. Call once, from the program's main, before the
// first window is created.
bool StartDisplay(const DisplayOptions& options, std::string* error);
// Ends the display at the end of the run: closes the window and waits for a
// UI script to finish. Call it before main returns.
void StopDisplay();

// The SDL window display, run on its own thread until the program quits;
// false with a reason when no window can be opened.
bool StartWindowDisplay(std::string* error);
void StopWindowDisplay();

}  // namespace ce::host
