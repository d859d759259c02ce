// Storage cards in the order device.ini lists them. Each card's record is its
// folder's own (GetFileInformation), so the object identifier is the one
// FindFirstFile gives for the folder; the records are handed out as a find list,
// read on with FindNextFile and ended with FindClose like any folder listing.
#include "platform/kernel/storage_cards.h"

#include <vector>

#include "platform/kernel/device_image.h"
#include "platform/kernel/files_host.h"
#include "platform/kernel/last_error.h"

namespace ce {

FindHandle FindFirstFlashCard(FindData& data) {
  std::vector<FindData> cards;
  if (host::IsDeviceAttached()) {
    for (const host::StorageCardConfig& card : host::CurrentConfig().cards) {
      FindData entry;
      if (!GetFileInformation(u"\\" + card.name, entry)) continue;  // a card folder that is missing: no card
      entry.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
      cards.push_back(std::move(entry));
    }
  }
  return host::OpenFindList(std::move(cards), data);
}

bool FindNextFlashCard(FindHandle handle, FindData& data) { return FindNextFile(handle, data); }

}  // namespace ce
