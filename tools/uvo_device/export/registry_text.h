// The registry as readable text, for uvo-device registry and the export's
// registry.txt: each key on a line of its own by its full path, then its
// values indented below it, each with its type and data:
//
//   HKEY_LOCAL_MACHINE\Ident
//     "Name" = sz "Pocket_PC"
//     (default) = dword 0x0000001e
//     "Folders" = multi_sz "Storage Card" "Built-in Storage"
//     "ipaddr" = type 3 hex c0 a8 37 64
//
// Texts are quoted with \" \\ \r \n \0 escaped, so a line is always one key or
// one value.
#pragma once

#include <string>

#include "platform/registry/registry_file.h"

namespace uvotool {

std::string RegistryText(const ce::host::RegistryImage& image);

// How many keys and values the image holds (a root counts as a key).
struct RegistryCounts {
  std::size_t keys = 0;
  std::size_t values = 0;
};
RegistryCounts CountRegistry(const ce::host::RegistryImage& image);

}  // namespace uvotool
