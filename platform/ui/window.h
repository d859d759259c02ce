// The core of the device's window system that every subsystem may call: sending
// and posting messages to windows, window texts and dialog items. Windows,
// queues, dialogs and controls are built behind this interface in platform/ui.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace ce {

inline constexpr std::uint32_t WM_CREATE = 1;
inline constexpr std::uint32_t WM_DESTROY = 2;
inline constexpr std::uint32_t WM_SIZE = 5;
inline constexpr std::uint32_t WM_SETTEXT = 12;
inline constexpr std::uint32_t WM_GETTEXT = 13;
inline constexpr std::uint32_t WM_PAINT = 15;
inline constexpr std::uint32_t WM_CLOSE = 16;
inline constexpr std::uint32_t WM_QUIT = 18;
inline constexpr std::uint32_t WM_ERASEBKGND = 20;
inline constexpr std::uint32_t WM_SETFONT = 48;
inline constexpr std::uint32_t WM_GETFONT = 49;
inline constexpr std::uint32_t WM_INITDIALOG = 272;
inline constexpr std::uint32_t WM_COMMAND = 273;
inline constexpr std::uint32_t WM_TIMER = 275;
inline constexpr std::uint32_t WM_USER = 1024;
inline constexpr std::uint32_t PBM_SETPOS = 1026;

// A send from another thread blocks until the window's thread has handled it.
LRESULT SendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

bool SetWindowText(WindowHandle window, std::u16string_view text);
std::u16string GetWindowText(WindowHandle window);
WindowHandle GetDlgItem(WindowHandle dialog, int id);
bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text);
std::u16string GetDlgItemText(WindowHandle dialog, int id);
bool IsWindow(WindowHandle window);

}  // namespace ce
