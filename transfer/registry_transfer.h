// Carrying the registry as one file: saved with the hive mechanism when the
// device has it, otherwise (last error 50) with the older whole-registry
// mechanism; restored the same way. Neither shows a message or keeps state.
#pragma once

#include <string_view>

namespace uvo {

// 1 when the registry was written to the file, 0 otherwise.
int SaveRegistry(std::u16string_view path);

// 1 when the registry was replaced from the file, 0 otherwise. A hive
// replacement (applied at the next soft reset) is followed by a flush of the
// four root keys, classes root first and users root last.
int RestoreRegistry(std::u16string_view path);

}  // namespace uvo
