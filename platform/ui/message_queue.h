// Per-thread message queues of the window system: getting, peeking and
// dispatching messages, timers and the quit request.
//
// Each thread that touches a window gets a queue on first use. Sent messages
// from other threads are handled whenever the owning thread gets, peeks or waits
// for a message (also while it waits for a send of its own). The quit request
// stays pending once posted: GetMessage returns false for it every time, so
// every modal loop that runs after it ends at once.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"
#include "platform/ui/window.h"

namespace ce {

struct MSG {
  WindowHandle window;
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint32_t time = 0;
};

inline constexpr std::uint32_t PM_NOREMOVE = 0;
inline constexpr std::uint32_t PM_REMOVE = 1;

// Waits for the next message for the calling thread (or for window and its
// children when window is given), handling sent messages, timers and painting
// while it waits. False when the quit request is pending; msg then holds WM_QUIT
// and the exit code as wParam.
bool GetMessage(MSG* msg, WindowHandle window);
// Like GetMessage without waiting: false when nothing is there.
bool PeekMessage(MSG* msg, WindowHandle window, std::uint32_t flags);
// Turns key presses into WM_CHAR for printable keys.
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

bool IsQuitPending();
int QuitExitCode();

// Calls fn (or posts WM_TIMER to window when fn is null) about every period
// milliseconds until KillTimer. Setting the same window and id again restarts it.
using TimerProc = void (*)(WindowHandle window, std::uint32_t message, std::uintptr_t id, std::uint32_t time);
std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t period, TimerProc fn);
bool KillTimer(WindowHandle window, std::uintptr_t id);

}  // namespace ce
