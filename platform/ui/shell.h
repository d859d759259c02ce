// The shell's services for dialogs: the full-screen dialog set-up with its
// Done button, menu bars (empty, or from a menu resource with a "Tools"-style
// button opening a pop-up menu), the input panel and the cursor.
//
// The device's screen has the shell's taskbar across the top (26 pixels,
// 52 on high-dpi screens) showing the foreground window's title and, when that
// window asked for one, the Done button ("ok"), which sends the window command
// 1. A menu bar takes the same height at the bottom. A full-screen dialog fills
// the space between them.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace ce {

inline constexpr std::uint32_t SHIDIM_FLAGS = 0x1;
inline constexpr std::uint32_t SHIDIF_DONEBUTTON = 0x1;
inline constexpr std::uint32_t SHIDIF_SIZEDLG = 0x2;
inline constexpr std::uint32_t SHIDIF_SIZEDLGFULLSCREEN = 0x4;
inline constexpr std::uint32_t SHIDIF_SIPDOWN = 0x8;
inline constexpr std::uint32_t SHIDIF_FULLSCREENNOMENUBAR = 0x10;

struct ShInitDialogInfo {
  std::uint32_t mask = SHIDIM_FLAGS;
  WindowHandle dialog;
  std::uint32_t flags = 0;
};
bool SHInitDialog(const ShInitDialogInfo& info);

inline constexpr std::uint32_t SHCMBF_EMPTYBAR = 0x1;
inline constexpr std::uint32_t SHCMBF_HIDDEN = 0x2;
inline constexpr std::uint32_t SHCMBM_GETMENU = 1426;
inline constexpr char16_t kMenuBarClassName[] = u"MenuBar";

// The menu-bar record: 36 bytes on the device.
struct ShMenuBarInfo {
  std::uint32_t size = 36;
  WindowHandle parent;
  std::uint32_t flags = 0;
  std::uint16_t menuId = 0;  // menu resource, unless SHCMBF_EMPTYBAR
  ModuleHandle instance;
  std::uint32_t bitmapId = 0;
  std::uint32_t bitmapCount = 0;
  std::uint32_t background = 0;
  WindowHandle menuBar;  // out: the created bar
};
// Creates the bar along the bottom of the screen. Buttons come from the menu
// resource's top-level entries; an entry with the grayed flag is hidden.
bool SHCreateMenuBar(ShMenuBarInfo* info);

using MenuHandle = Handle<struct MenuTag>;
// The items of a menu handle (as the bar answers message 1426); empty when unknown.
std::vector<MenuItem> MenuItems(MenuHandle menu);

inline constexpr int SIP_UP = 0;
inline constexpr int SIP_DOWN = 1;
bool SHSipPreference(WindowHandle window, int request);

// Cursors: the wait cursor is standard cursor 32514, the normal one 32512.
using CursorHandle = Handle<struct CursorTag>;
inline constexpr std::uint32_t IDC_ARROW = 32512;
inline constexpr std::uint32_t IDC_WAIT = 32514;
CursorHandle LoadCursor(ModuleHandle instance, std::uint32_t id);
CursorHandle SetCursor(CursorHandle cursor);  // returns the previous cursor

}  // namespace ce
