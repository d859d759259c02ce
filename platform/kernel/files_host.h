// Host-only: what the platform sets up behind the file calls: the module file name and
// prepared find lists.
#pragma once

#include <string_view>
#include <vector>

#include "platform/kernel/files.h"

namespace ce::host {

// Sets what GetModuleFileName reports (the program's registration does this).
void SetModuleFileName(std::u16string_view devicePath);

// Hands a prepared list of entries out as a find handle, read with FindNextFile
// and ended with FindClose; the first entry is copied into data. Empty list:
// invalid handle and last error 18.
FindHandle OpenFindList(std::vector<FindData> entries, FindData& data);

}  // namespace ce::host
