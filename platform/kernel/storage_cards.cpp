// Storage cards are the card folders of the root listing: the enumeration walks
// the root folder with the file layer's own find handle and keeps only the
// folders that device.ini names as cards, so a card's object identifier is the
// one FindFirstFile gives for its folder, and FindClose ends the enumeration.
#include "platform/kernel/storage_cards.h"

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"

namespace ce {
namespace {

bool IsCardFolder(const FindData& data) {
  if (!(data.attributes & FILE_ATTRIBUTE_DIRECTORY) || !host::IsDeviceAttached()) return false;
  for (const host::StorageCardConfig& card : host::CurrentConfig().cards) {
    if (CompareNoCase(card.name, data.name) == 0) return true;
  }
  return false;
}

// Moves the root listing on to the next card folder, data holding the current entry.
bool SkipToCard(FindHandle handle, FindData& data) {
  while (!IsCardFolder(data)) {
    if (!FindNextFile(handle, data)) return false;
  }
  data.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  return true;
}

}  // namespace

FindHandle FindFirstFlashCard(FindData& data) {
  FindHandle handle = FindFirstFile(u"\\*", data);
  if (!handle) {
    SetLastError(ERROR_NO_MORE_FILES);
    return {};
  }
  if (!SkipToCard(handle, data)) {
    FindClose(handle);
    SetLastError(ERROR_NO_MORE_FILES);
    return {};
  }
  return handle;
}

bool FindNextFlashCard(FindHandle handle, FindData& data) {
  if (!FindNextFile(handle, data)) return false;
  return SkipToCard(handle, data);
}

}  // namespace ce
