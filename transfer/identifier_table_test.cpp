/*
 * Takes the identifier table through its cycle on a temporary device: create, record pairs, load,
 * look up, release. The table handle and the map outlive a single test, so the fixture drops the
 * map and the mounted volume after each one. Stored records are checked by reading the volume
 * back, failures by the message boxes shown.
 */
#include "transfer/identifier_table.h"

#include <gtest/gtest.h>

#include "platform/kernel/files.h"
#include "platform/ui/message_box_host.h"
#include "tests/support/device_fixture.h"
#include "tests/support/volume_fixture.h"

namespace uvo {
namespace {

using test::ReadVolume;
using test::U32;

// Unmounts \Windows\UVOTemp.vol, which the program itself never does.
void ReleaseIdTableVolume() {
  ce::CEGUID guid;
  if (!ce::MountVolume(kIdTableVolumePath, &guid, ce::OPEN_EXISTING)) return;
  // Repeats until an unmount fails, so that neither the mount made above to get the guid nor the
  // one CreateIdTable left remains.
  while (ce::UnmountVolume(guid)) {
  }
}

class IdentifierTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ce::host::ClearShownMessageBoxes();
    device_.Build({{u"\\Windows\\", ""}});
  }
  void TearDown() override {
    ReleaseIdentifierMap();
    ReleaseIdTableVolume();
  }

  std::optional<ce::CEOID> Look(ce::CEOID oldId) {
    // A marker no test records as a new identifier, so a lookup that writes on a miss is noticed.
    ce::CEOID newId = 0xDEADBEEF;
    if (!LookUpNewIdentifier(oldId, &newId)) {
      EXPECT_EQ(newId, 0xDEADBEEFu) << "untouched when not found";
      return std::nullopt;
    }
    return newId;
  }

  test::TempDevice device_;
};

TEST_F(IdentifierTable, PairsAreStoredAsTwoPropertyRecordsAndLoadedFirstWins) {
  // CreateIdTable mounts with CREATE_ALWAYS, so a leftover file that is no volume must not stop
  // it.
  device_.Build({{u"\\Windows\\UVOTemp.vol", "an old table of an earlier run"}});
  CreateIdTable();
  EXPECT_TRUE(RecordIdentifierPair(0x8A3C0015, 0x00000042));
  EXPECT_TRUE(RecordIdentifierPair(0x0101A4F2, 0xC0000001));
  EXPECT_TRUE(RecordIdentifierPair(0x8A3C0015, 0x00000099));  // a second pair of the same old identifier loses
  EXPECT_TRUE(RecordIdentifierPair(0, 7));

  const auto table = ReadVolume(kIdTableVolumePath);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].info.szDbaseName, u"IDTable");
  EXPECT_EQ(table[0].info.dwDbaseType, 0u);
  EXPECT_EQ(table[0].info.dwFlags, 7u);
  ASSERT_EQ(table[0].info.wNumSortOrder, 2);
  EXPECT_EQ(table[0].info.rgSortSpecs[0], (ce::SORTORDERSPEC{0x00650013, 2}));
  EXPECT_EQ(table[0].info.rgSortSpecs[1], (ce::SORTORDERSPEC{0x00660013, 2}));
  ASSERT_EQ(table[0].records.size(), 4u);
  EXPECT_TRUE(table[0].records[1].props ==
              (std::vector<ce::CEPROPVAL>{{0x00650013, 0, 0, 0x0101A4F2u}, {0x00660013, 0, 0, 0xC0000001u}}));

  LoadIdentifierMap();
  // The stable sort keeps 0x42 ahead of 0x99 for this old identifier, and the binary search lands
  // on the first of them.
  EXPECT_EQ(Look(0x8A3C0015), 0x42u);
  EXPECT_EQ(Look(0x0101A4F2), 0xC0000001u);
  EXPECT_EQ(Look(0), 7u);
  EXPECT_EQ(Look(0x42), std::nullopt) << "new identifiers are not old ones";
  EXPECT_EQ(Look(0xC0000001), std::nullopt);

  // The table is closed once loaded: a second import writes no pairs and loads an empty map.
  EXPECT_FALSE(RecordIdentifierPair(5, 6));
  LoadIdentifierMap();
  EXPECT_EQ(Look(5), std::nullopt);
  EXPECT_EQ(Look(0x8A3C0015), std::nullopt);
  // Still four: the refused pair (5, 6) left no record behind.
  EXPECT_EQ(ReadVolume(kIdTableVolumePath)[0].records.size(), 4u);
  EXPECT_TRUE(ce::host::ShownMessageBoxes().empty());
}

TEST_F(IdentifierTable, AnEmptyTableLoadsAnEmptyMap) {
  CreateIdTable();
  LoadIdentifierMap();
  EXPECT_EQ(Look(0), std::nullopt);
  EXPECT_EQ(Look(0x80000000), std::nullopt);
  ReleaseIdentifierMap();
  EXPECT_EQ(Look(0x80000000), std::nullopt);
}

TEST_F(IdentifierTable, ATableThatCannotBeMadeShowsItsThreeMessagesAndLosesThePairs) {
  // Without its folder the volume cannot be created, and as CreateIdTable goes on after each
  // failure, all three messages appear in order.
  ASSERT_TRUE(ce::RemoveDirectory(u"\\Windows"));
  CreateIdTable();
  std::vector<std::u16string> texts;
  for (const auto& box : ce::host::ShownMessageBoxes()) {
    EXPECT_EQ(box.caption, u"error");
    EXPECT_EQ(box.flags, ce::MB_OK) << "plain boxes";
    texts.push_back(box.text);
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Mount Temp is failed", u"Create CEOID Database is failed",
                                                u"Open IDTable is failed"}));
  EXPECT_FALSE(RecordIdentifierPair(1, 2));
  LoadIdentifierMap();
  EXPECT_EQ(Look(1), std::nullopt);
}

}  // namespace
}  // namespace uvo
