// Input from a display or a UI script: taps at screen points and keys, routed
// to the window a person would hit, and the helpers that drive a running
// program from another thread (painting now, finding pages and controls,
// rotating the screen, asking the program to quit). Host-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace ce::host {

// The deepest visible window at a screen point in the topmost window there;
// null over the taskbar or nothing.
WindowHandle WindowAt(Point screen);
// Presses (down) or releases (up) the pen at a screen point: the window there
// gets WM_LBUTTONDOWN / WM_LBUTTONUP in its client coordinates, unless it or an
// ancestor is disabled. A tap on the taskbar's "ok" presses the Done button.
// False when the tap reached nothing.
bool PenDown(Point screen);
bool PenUp(Point screen);
bool Tap(Point screen);
// A key for the focused window (WM_KEYDOWN; the modal loop makes characters).
bool KeyPress(std::uint32_t key);
// A character for the focused window.
bool TypeCharacter(char16_t c);

// Asks every thread that owns windows to paint what waits for painting, and
// waits until they have (threads busy elsewhere are waited for).
void PaintNow();
// Waits until every thread that owns windows has taken its posted messages
// and then paints; false when that takes longer than timeoutMs.
bool WaitForIdle(int timeoutMs);
// Swaps the screen's width and height and fits full-screen windows to it.
void RotateScreen();
// Posts the quit request to every thread that owns windows.
void QuitEverywhere(int exitCode);

// The topmost visible top-level window that is a dialog, or null.
WindowHandle TopDialog();
// A visible top-level window whose caption or dialog template name is name.
WindowHandle FindPage(std::u16string_view name);

// The private message that makes a window's thread paint at once.
inline constexpr std::uint32_t kPaintNowMessage = 0x7FFE;

}  // namespace ce::host
