// Host-only: what the platform sets up behind the file calls: the module file name,
// prepared find lists, and what a volume's files take.
#pragma once

#include <cstdint>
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

// The bytes the files of the volume holding path take (the RAM file system or
// a storage card), counted now, whatever the volume's size; false with the
// last error set when path names nothing.
bool GetVolumeUsedBytes(std::u16string_view path, std::uint64_t* used);

}  // namespace ce::host
