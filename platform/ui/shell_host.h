// Host-only: the shell's taskbar, Done button and input panel as displays and UI scripts
// see them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/shell.h"

namespace ce::host {

bool InputPanelUp();
CursorHandle CurrentCursor();
// Height of the taskbar and of a menu bar on this screen.
int BarHeight();
// The window the taskbar's Done button acts on, or null when no Done button shows.
WindowHandle DoneButtonOwner();
// Presses the Done button: sends command 1 to its window. False when none shows.
bool PressDone();
// Fits full-screen dialogs and menu bars to a screen whose size changed (rotation).
void ScreenSizeChanged();
// Draws the taskbar and input panel onto a composed screen.
void DrawShell(std::vector<std::uint32_t>& screen, int width, int height);

}  // namespace ce::host
