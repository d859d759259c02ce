// The program's resources: dialog templates, bitmaps, menus and string tables,
// written as a resource script, compiled by the build into the standard binary
// resource format (.res) and linked into the program (uvo_add_resources in
// CMake). A resource library is a .res file of its own, loaded by path.
//
// Resources are found by type and by name or ordinal; names compare without
// regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"

namespace ce {

using ModuleHandle = Handle<struct ModuleTag>;

inline constexpr std::uint16_t RT_BITMAP = 2;
inline constexpr std::uint16_t RT_MENU = 4;
inline constexpr std::uint16_t RT_DIALOG = 5;
inline constexpr std::uint16_t RT_STRING = 6;

// A resource's name: an ordinal, or a text.
inline NameOrOrdinal ResourceOrdinal(std::uint16_t ordinal) { return NameOrOrdinal{true, ordinal, u""}; }
inline NameOrOrdinal ResourceName(std::u16string_view name) { return NameOrOrdinal{false, 0, std::u16string(name)}; }

// The module holding the resources linked into the program; null when it has none.
ModuleHandle GetProgramModule();
// Loads a resource library (a .res image in a device file, such as the
// optional \Program Files\Tool\BackupRes.dll beside the program). Null with
// ERROR_FILE_NOT_FOUND when it is missing, ERROR_BAD_FORMAT when it is damaged.
ModuleHandle LoadLibrary(std::u16string_view devicePath);
bool FreeLibrary(ModuleHandle module);

// The bytes of a resource; nullopt with ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND (or ERROR_INVALID_HANDLE for a bad module).
std::optional<std::span<const std::uint8_t>> FindResource(ModuleHandle module, std::uint16_t type,
                                                          const NameOrOrdinal& name);

// A bitmap resource (a device-independent bitmap of 1, 4, 8, 24 or 32 bits) as a GDI bitmap.
GdiObject LoadBitmap(ModuleHandle module, const NameOrOrdinal& name);
// A string of a string table; empty with ERROR_RESOURCE_NAME_NOT_FOUND when missing.
std::u16string LoadString(ModuleHandle module, std::uint16_t id);

// A menu resource: items with text and command, pop-ups with their own items.
struct MenuItem {
  std::u16string text;
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<MenuItem> popup;  // non-empty for a pop-up
};
std::optional<std::vector<MenuItem>> LoadMenuItems(ModuleHandle module, const NameOrOrdinal& name);

}  // namespace ce
