// The registry file: what a hive save and a whole-registry save write, and what
// a hive replacement and a whole-registry restore read. Plain ASCII text, one
// item per line, so a file can be read and compared with ordinary tools:
//
//   UVO registry file 1
//   root HKEY_LOCAL_MACHINE              a root key; the lines up to the next root belong to it
//   value "Version" 4 05000000           a value of the latest root or key line:
//                                        quoted name, type in decimal, data in hex
//   key Software\Apps\Notes              a key, by its path below the root
//   value "" 1 4e006f0000000000
//   end 9f3a61c0                         CRC-32 of every byte before this line
//
// Names and paths keep printable ASCII except '%', '"' and '\' (in names);
// every other code unit is written %uXXXX. Keys are written parents first.
// A file with a wrong header, a malformed line, a key whose parent was not
// written, a duplicate, or a checksum that does not match is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ce::host {

struct RegistryValueImage {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct RegistryKeyImage {
  std::u16string path;  // below the root, components joined by '\'; empty: the root itself
  std::vector<RegistryValueImage> values;
};

struct RegistryRootImage {
  std::uint32_t root = 0;             // 0x80000000 to 0x80000003
  std::vector<RegistryKeyImage> keys;  // the root itself first, then every key, parents first
};

struct RegistryImage {
  std::vector<RegistryRootImage> roots;
};

// "HKEY_CLASSES_ROOT" ... "HKEY_USERS"; empty for other values.
std::string RootKeyName(std::uint32_t root);

std::string FormatRegistryFile(const RegistryImage& image);
// nullopt and a one-line reason in *error for a file that is not whole and valid.
std::optional<RegistryImage> ParseRegistryFile(std::string_view text, std::string* error);

}  // namespace ce::host
