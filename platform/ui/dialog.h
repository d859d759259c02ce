// Dialogs from templates: creating a dialog and its controls, the dialog
// procedure protocol, the modal loop and ending a dialog with a result.
//
// A dialog procedure answers non-zero when it handled a message; for ordinary
// messages the value the sender sees is then the DWL_MSGRESULT slot, for
// WM_INITDIALOG and WM_CTLCOLOR* the answer itself. Unhandled messages get the
// dialog's default handling (background in the static-control colour, WM_CLOSE
// becoming the IDCANCEL command, Enter, Escape and Tab).
//
// The modal loop ends when the dialog is ended or when the quit request is
// pending; the request stays pending, so a dialog opened after it returns at
// once (after its WM_INITDIALOG) with 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace ce {

using DialogProc = std::intptr_t (*)(WindowHandle dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam);

inline constexpr std::uint32_t VK_BACK = 0x08;
inline constexpr std::uint32_t VK_TAB = 0x09;
inline constexpr std::uint32_t VK_RETURN = 0x0D;
inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;
inline constexpr std::uint32_t VK_DELETE = 0x2E;

// Creates a modeless dialog from template bytes: controls from the items
// (dialog units converted with the template's font), WM_SETFONT to each control,
// then WM_INITDIALOG with initParam. Null with a last error when the template
// is damaged (ERROR_INVALID_DATA) or a control cannot be created
// (ERROR_CANNOT_FIND_WND_CLASS). Titles given as ordinals on bitmap statics
// load the bitmap from instance.
WindowHandle CreateDialogIndirectParam(ModuleHandle instance, std::span<const std::uint8_t> dialogTemplate,
                                       WindowHandle owner, DialogProc proc, LPARAM initParam);
// Creates the dialog, disables the owner, runs the modal loop and returns the
// result given to EndDialog; -1 with a last error when it cannot be created.
std::intptr_t DialogBoxIndirectParam(ModuleHandle instance, std::span<const std::uint8_t> dialogTemplate,
                                     WindowHandle owner, DialogProc proc, LPARAM initParam);
// The same with the template found as a dialog resource of instance; -1 with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is none of that name.
std::intptr_t DialogBoxParam(ModuleHandle instance, const NameOrOrdinal& templateName, WindowHandle owner,
                             DialogProc proc, LPARAM initParam);
bool EndDialog(WindowHandle dialog, std::intptr_t result);

// Converts a rectangle from the dialog's units to pixels.
bool MapDialogRect(WindowHandle dialog, Rect* rect);
// Handles keyboard navigation for the dialog; true when msg was for it (and is handled).
bool IsDialogMessage(WindowHandle dialog, const MSG* msg);
LRESULT DefDlgProc(WindowHandle dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace ce
