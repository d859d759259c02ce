// The device's window table: the top-level windows of every program running on
// the device, kept in the state database (table `windows`), so that one program
// finds another's window by class or caption, asks it to come forward, and
// enables or disables it (the shell's taskbar "HHTaskBar", a row every device has).
//
// A program enters its top-level windows while they exist. Another program sees
// them through remote handles (kRemoteWindowBit | row id << 2). A request to
// come forward sets the row's `forward` column; the owning program's message
// loop polls its rows about four times a second and brings the window forward.
// Without an attached device the table is empty and every call is a no-op.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace ce::host {

void TableAddWindow(WindowHandle window, std::u16string_view className, std::u16string_view caption);
void TableRemoveWindow(WindowHandle window);
void TableSetCaption(WindowHandle window, std::u16string_view caption);
// Drops the rows of the host process pid, which has ended without removing them.
void TableForgetProcess(std::int64_t pid);

// A window of another program (or the shell) matching class and caption (empty: any).
WindowHandle TableFindWindow(std::u16string_view className, std::u16string_view caption);
bool TableIsWindow(WindowHandle remote);
std::u16string TableCaption(WindowHandle remote);
bool TableIsEnabled(WindowHandle remote);
bool TableEnable(WindowHandle remote, bool enable);  // false when there is no such row
bool TableRequestForeground(WindowHandle remote);

// This program's window that another program asked to come forward, or null;
// the request is cleared. Polls the table at most every 250 ms.
WindowHandle TakeForegroundRequest();

}  // namespace ce::host
