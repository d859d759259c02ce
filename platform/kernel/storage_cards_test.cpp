/*
 * Builds temporary devices with and without storage cards and lists the cards through
 * FindFirstFlashCard and FindNextFlashCard. The records are compared with what FindFirstFile gives
 * for the same folders, and the last error is checked where a listing ends or finds nothing.
 */
#include "platform/kernel/storage_cards.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "tests/support/device_fixture.h"

namespace {

using namespace ce;

TEST(StorageCards, EnumerationGivesEachCardFolderWithItsObjectIdentifier) {
  host::DeviceConfig config = uvo::test::TestDeviceConfig();
  config.cards = {{u"Storage Card", 0}, {u"SD Card", 0}};
  uvo::test::TempDevice device(config);
  // No entry here lies under SD Card, yet that card must be listed too.
  device.Build({{u"\\Temp\\", ""}, {u"\\Storage Card\\photo.jpg", "jpeg"}, {u"\\notes.txt", "text"}});

  std::map<std::u16string, std::uint32_t> found;
  FindData data;
  FindHandle handle = FindFirstFlashCard(data);
  ASSERT_TRUE(handle);
  // The first call has already filled data, so the body runs before asking for the next record.
  do {
    SCOPED_TRACE(ToUtf8(data.name));
    EXPECT_EQ(data.attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
    EXPECT_NE(data.objectId, 0u);
    found[data.name] = data.objectId;
  } while (FindNextFlashCard(handle, data));
  // Read before FindClose, so that it is the code left by the end of the listing.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(handle));

  ASSERT_EQ(found.size(), 2u);
  for (const auto& [name, objectId] : found) {
    SCOPED_TRACE(ToUtf8(name));
    FindData folder;
    FindHandle h = FindFirstFile(u"\\" + name, folder);
    ASSERT_TRUE(h);
    EXPECT_EQ(folder.objectId, objectId);
    FindClose(h);
  }
  EXPECT_TRUE(found.contains(u"Storage Card"));
  EXPECT_TRUE(found.contains(u"SD Card"));
}

TEST(StorageCards, NoCardGivesNoMoreFiles) {
  host::DeviceConfig config = uvo::test::TestDeviceConfig();
  config.cards.clear();
  uvo::test::TempDevice device(config);
  device.Build({{u"\\Temp\\", ""}});
  FindData data;
  // Cleared so that the code checked below must come from the enumeration.
  SetLastError(0);
  EXPECT_FALSE(FindFirstFlashCard(data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
}

}  // namespace
