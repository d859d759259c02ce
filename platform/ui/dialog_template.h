// Dialog templates in the standard binary layout, read without creating anything.
//
//   header   style u32, extended style u32, item count u16, x, y, cx, cy i16
//   menu     name-or-ordinal      (0x0000: none; 0xFFFF + u16: ordinal; else a 0-ended UTF-16 text)
//   class    name-or-ordinal
//   title    0-ended UTF-16 text
//   font     point size u16 and 0-ended face name, only when the style has DS_SETFONT (0x40)
//   items    each starting at a multiple of 4 bytes from the template's start:
//            style u32, extended style u32, x, y, cx, cy i16, id u16,
//            class name-or-ordinal (0x80 button ... 0x85 combo box), title name-or-ordinal,
//            creation-data size u16 (counting itself; 0 means just the size word) and the data
//
// The extended layout (a DIALOGEX resource) is refused. Positions and sizes are in dialog units. Everything is little-endian. An item
// class given by the name of a predefined class ("Button", "STATIC", ...) reads
// as that class's ordinal, as the device's resource compiler writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ce {

inline constexpr std::uint32_t DS_SETFONT = 0x40;
inline constexpr std::uint32_t DS_MODALFRAME = 0x80;
inline constexpr std::uint32_t DS_CENTER = 0x800;

// Predefined control classes by ordinal.
inline constexpr std::uint16_t kButtonClass = 0x80;
inline constexpr std::uint16_t kEditClass = 0x81;
inline constexpr std::uint16_t kStaticClass = 0x82;
inline constexpr std::uint16_t kListBoxClass = 0x83;
inline constexpr std::uint16_t kScrollBarClass = 0x84;
inline constexpr std::uint16_t kComboBoxClass = 0x85;

// A name-or-ordinal field: an ordinal when isOrdinal, a text otherwise (empty: none).
struct NameOrOrdinal {
  bool isOrdinal = false;
  std::uint16_t ordinal = 0;
  std::u16string name;
  friend bool operator==(const NameOrOrdinal&, const NameOrOrdinal&) = default;
};

struct DialogItemTemplate {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint16_t id = 0;
  NameOrOrdinal windowClass;
  NameOrOrdinal title;
  std::vector<std::uint8_t> creationData;  // without the size word
};

struct DialogTemplate {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  std::u16string title;
  bool hasFont = false;
  std::uint16_t pointSize = 0;
  std::u16string fontFace;
  std::vector<DialogItemTemplate> items;
};

// The header up to the first item: fills everything but items and returns the
// offset of the first item (aligned), or nullopt when the bytes end too early.
std::optional<std::size_t> ParseDialogHeader(std::span<const std::uint8_t> bytes, DialogTemplate* header);

// One item at offset (which is rounded up to a multiple of 4 first); returns the
// offset just after it, or nullopt when the bytes end inside it.
std::optional<std::size_t> ParseDialogItem(std::span<const std::uint8_t> bytes, std::size_t offset,
                                           DialogItemTemplate* item);

// The whole template; nullopt when it is truncated or holds no header.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const std::uint8_t> bytes);

// The bytes of a template, laid out as above (the font entry only when the
// style has DS_SETFONT; items.size() gives the item count). Used to build
// dialogs in memory, such as message boxes.
std::vector<std::uint8_t> WriteDialogTemplate(const DialogTemplate& dialog);

// The class name of a predefined class ordinal ("Button", "Edit", ...), or empty.
std::u16string PredefinedClassName(std::uint16_t ordinal);

}  // namespace ce
