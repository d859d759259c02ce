// The dialog kit: start-up, opening a page from the template that fits the
// screen's shape, and the kit's dialog procedure that decorates every page
// (full screen, empty menu bar, input-panel helper, header, body colour, bold
// push buttons) and re-arranges it when the screen turns.
//
// A page is opened by base name; its templates are the base name with "_P"
// (portrait), "_L" (landscape) and "_S" (square). The kit talks to the page's
// own procedure with the private messages below, which pages answer like any
// other message; a non-zero answer to a question turns the matching default off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

namespace uvo {

inline constexpr std::uint32_t MIVO_QUERY_NO_RELAYOUT = 1224;
inline constexpr std::uint32_t MIVO_NOTIFY_RELAYOUT = 1225;
inline constexpr std::uint32_t MIVO_QUERY_NO_HEADER = 1226;
inline constexpr std::uint32_t MIVO_QUERY_NO_MENUBAR = 1227;
inline constexpr std::uint32_t MIVO_QUERY_NO_BACKGROUND = 1228;
inline constexpr std::uint32_t MIVO_QUERY_INIT_FLAGS = 1229;
inline constexpr std::uint32_t MIVO_NOTIFY_PAINT = 1230;

// Full-screen flags a page gets when it answers 0 to MIVO_QUERY_INIT_FLAGS:
// Done button, sized to the full screen, input panel down.
inline constexpr std::uint32_t kDefaultInitFlags = 13;

// A page's own dialog procedure.
using PageProc = ce::DialogProc;

struct MivoAppState {
  ce::ModuleHandle programInstance;
  ce::ModuleHandle resourceInstance;  // the resource library, or programInstance
};
// The kit's state for the process, filled by Mivo_InitApp.
extern MivoAppState gMivoApp;

// One open page; its window carries it in the user-data slot.
struct DialogContext {
  PageProc pageProc = nullptr;
  std::u16string templateNames[3];  // _P, _L, _S
  ce::WindowHandle sipPrefWindow;
  ce::WindowHandle tabWindow;
  ce::GdiObject boldFont;
  ce::WindowHandle menuBarWindow;
  ce::MenuHandle menuBarMenu;
  ce::COLORREF backgroundColour = 0;
  ce::GdiObject backgroundBrush;
  bool noRelayout = false;
  bool noHeader = false;
  bool noMenuBar = false;
  bool noBackground = false;
};

// The context of a page opened through MivoDialgoBox, or null.
DialogContext* PageContext(ce::WindowHandle page);

// Starts the kit: registers the controls and records the program's module.
// With resourceInstanceOut, the kit takes its own resources from the library
// beside the program named like it with "Res.dll" in place of its extension,
// when that loads, and stores the module used there. Returns 1.
int Mivo_InitApp(ce::ModuleHandle programInstance, ce::ModuleHandle* resourceInstanceOut);

// The resource library's device path for a program path: the file name's
// extension (from its last ".") replaced by "Res.dll", or "Res.dll" appended.
std::u16string ResourceLibraryPath(std::u16string_view programPath);

// Opens the page modally from instance's template for the screen's shape
// (taller: _P, wider: _L, square: _S; there is no fallback) and returns the
// page's result once it has closed. When the dialog cannot be opened it shows
// "Attempted to open dialog resource ..." with the template name and the last
// error, and returns -1 (also, without a box, when no memory is left for the
// page's context).
std::intptr_t MivoDialgoBox(ce::ModuleHandle instance, std::u16string_view templateBaseName,
                            ce::WindowHandle parent, PageProc pageProc);

// The procedure the kit runs every page with; passes messages on to the page.
std::intptr_t KitDialogProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

}  // namespace uvo
