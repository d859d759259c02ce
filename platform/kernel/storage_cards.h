// Storage-card enumeration: one find record per card folder (its name and
// object identifier), first and next, ended with FindClose.
#pragma once

#include "platform/kernel/files.h"

namespace ce {

FindHandle FindFirstFlashCard(FindData& data);  // invalid handle + 18 when there is no card
bool FindNextFlashCard(FindHandle handle, FindData& data);

}  // namespace ce
