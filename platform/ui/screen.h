// The device's screen: its size and resolution (from the attached device's
// device.ini, 240x320 at 96 dpi without one), rotation, and the picture a
// person sees: the desktop with every visible top-level window's surface on
// it in stacking order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace ce::host {

int ScreenWidth();
int ScreenHeight();
int ScreenDpi();
// Changes the screen's size for this run (rotation); windows are not touched here.
void SetScreenSize(int width, int height);
// Forgets a size set by SetScreenSize, so that the device's own applies again.
void ResetScreenSize();

// Whether a person (a window display) or a UI script is there to answer
// modal boxes. Without one, message boxes answer their default button.
bool InteractiveDisplay();
void SetInteractiveDisplay(bool interactive);

// The composed screen, ScreenWidth() x ScreenHeight() pixels of 0x00RRGGBB, rows top-down.
std::vector<std::uint32_t> ComposeScreen();
// Writes the composed screen as a PNG file; false with a reason on failure.
bool SaveScreenshot(const std::filesystem::path& file, std::string* error);

// Frees the surface of a top-level window that is gone.
void DropWindowSurface(WindowHandle window);

}  // namespace ce::host
