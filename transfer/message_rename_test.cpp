/*
 * Builds message and attachment files on a temporary device, runs the rename pass over them and
 * compares the whole folder tree afterwards, so that files which must stay are checked along with
 * those which must move. The fixture records seven identifier pairs in the table and loads them
 * into the map that the renaming functions consult; teardown releases both. Each file's content
 * says which file it was, which lets the tree comparison follow a file through chains and swaps.
 * The smaller tests call the name functions directly.
 */
#include "transfer/message_rename.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/kernel/device_paths.h"
#include "tests/support/device_fixture.h"
#include "transfer/identifier_table.h"

namespace uvo {
namespace {

using test::TreeEntry;

// The file for kA is 0d0a0b0c.mpb and must end as 110e0f10.mpb, the name for kB. Were it looked up
// a second time it would go on to 15121314.mpb, the name for kC.
constexpr std::uint32_t kA = 0x0A0B0C0D, kB = 0x0E0F1011, kC = 0x12131415;  // a chain: A to B, B to C
// Each file wants the name the other still holds, 158a3c00.mpb and 01c0de77.mpb, so neither can
// simply be renamed first.
constexpr std::uint32_t kD = 0x8A3C0015, kE = 0xC0DE7701;                   // a swap
constexpr std::uint32_t kF = 0x66666666, kG = 0x77777777;                   // G is taken by a file that stays

// Pairs are recorded in the table before LoadIdentifierMap runs, and the renaming tests work from
// that loaded map. The device is a member, so it outlives TearDown, which still needs it to
// unmount the table's volume.
class MessageRename : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.Build({{u"\\Windows\\", ""}});
    CreateIdTable();
    // The pair giving 0x00000042 checks that a new identifier is padded to eight digits before it
    // is rotated: 00000042 becomes 42000000 in a file name.
    for (const auto& [from, to] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {0x1234ABCD, 0x2345BCDE}, {0x0000ABCD, 0x00000042}, {kA, kB}, {kB, kC}, {kD, kE}, {kE, kD}, {kF, kG}}) {
      RecordIdentifierPair(from, to);
    }
    LoadIdentifierMap();
  }
  void TearDown() override {
    ReleaseIdentifierMap();
    ce::CEGUID guid;
    // This mount is made only to learn the volume's guid. The loop then unmounts until a call
    // fails, which undoes this mount and those left from the setup.
    if (ce::MountVolume(kIdTableVolumePath, &guid, ce::OPEN_EXISTING)) {
      while (ce::UnmountVolume(guid)) {
      }
    }
  }
  test::TempDevice device_;
};

// A message file's name: the identifier's eight digits rotated by two.
std::u16string Msg(std::uint32_t id, std::u16string_view ending = u".mpb") {
  // Eight digits and the terminating zero. A larger buffer is not needed, as a 32-bit value never
  // takes more than eight hex digits.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", id);
  const std::u16string digits(hex, hex + 8);
  // The last two digits go to the front: 1234abcd splits into cd and 1234ab, giving cd1234ab.
  return u"\\Windows\\Messaging\\" + digits.substr(6) + digits.substr(0, 6) + std::u16string(ending);
}

TEST_F(MessageRename, NamesFollowTheirPairsOnceEachFromTheNamesBeforeThePass) {
  EXPECT_EQ(Msg(0x1234ABCD), u"\\Windows\\Messaging\\cd1234ab.mpb");
  const std::u16string att = u"\\Windows\\Messaging\\Attachments\\";
  // The files for kA and kB have different endings, so the chain is tested without a clash of
  // names, while kD and kE share an ending and do clash. The kF file finds its new name held by
  // the kG file, which has no pair and stays.
  device_.Build({
      {u"\\Windows\\Messaging\\cd1234ab.mpb", "paired"},
      {u"\\Windows\\Messaging\\CD1234AB", "upper case, no ending"},
      {u"\\Windows\\Messaging\\cd0000ab.mpb", "new identifier with leading zeros"},
      {u"\\Windows\\Messaging\\FFEEDDCC.MPB", "no pair"},
      {u"\\Windows\\Messaging\\readme.txt", "not hex"},
      {u"\\Windows\\Messaging\\zz123456.mpb", "not hex"},
      {u"\\Windows\\Messaging\\cd12", "short"},
      {Msg(kA), "A"},
      {Msg(kB, u".txt"), "B"},
      {Msg(kD), "D"},
      {Msg(kE), "E"},
      {Msg(kF), "F"},
      {Msg(kG), "G stays"},
      {Msg(kA, u"\\"), ""},  // a folder named like a message file
      {Msg(kA, u"\\inner.mpb"), "in the folder"},
      {att + u"1234abcd-11223344.att", "first paired"},
      {att + u"1234ABCD-0000abcd.ATT", "both paired"},
      {att + u"11223344-55667788.att", "none paired"},
      {att + u"0a0b0c0d-0e0f1011.att", "chain in both parts"},
      {att + u"1234abcd-11223344.txt", "other form"},
      {att + u"1234abcd_11223344.att", "other form"},
      {att + u"1234abcd-11223344.att.bak", "other form"},
      {att + u"1234abcd-1122334g.att", "not hex"},
  });
  RenameMessageFiles();
  // A message file keeps its ending, or the lack of one, as it was, but a renamed attachment is
  // written in lower case throughout: 1234ABCD-0000abcd.ATT becomes 2345bcde-00000042.att. Names
  // that stay keep their letter case, as FFEEDDCC.MPB does.
  std::vector<TreeEntry> expected = {
      {u"\\Windows\\Messaging\\Attachments\\", "", ce::FILE_ATTRIBUTE_DIRECTORY},
      {att + u"0e0f1011-12131415.att", "chain in both parts"},
      {att + u"11223344-55667788.att", "none paired"},
      {att + u"1234abcd-1122334g.att", "not hex"},
      {att + u"1234abcd-11223344.att.bak", "other form"},
      {att + u"1234abcd-11223344.txt", "other form"},
      {att + u"1234abcd_11223344.att", "other form"},
      {att + u"2345bcde-00000042.att", "both paired"},
      {att + u"2345bcde-11223344.att", "first paired"},
      {Msg(kA, u"\\"), "", ce::FILE_ATTRIBUTE_DIRECTORY},
      {Msg(kA, u"\\inner.mpb"), "in the folder"},
      {u"\\Windows\\Messaging\\cd12", "short"},
      {Msg(kB), "A"},
      {Msg(kC, u".txt"), "B"},
      {Msg(kD), "E"},
      {Msg(kE), "D"},
      {Msg(kF), "F"},
      {Msg(kG), "G stays"},
      {u"\\Windows\\Messaging\\42000000.mpb", "new identifier with leading zeros"},
      {u"\\Windows\\Messaging\\de2345bc", "upper case, no ending"},
      {u"\\Windows\\Messaging\\de2345bc.mpb", "paired"},
      {u"\\Windows\\Messaging\\FFEEDDCC.MPB", "no pair"},
      {u"\\Windows\\Messaging\\readme.txt", "not hex"},
      {u"\\Windows\\Messaging\\zz123456.mpb", "not hex"},
  };
  auto actual = test::ReadTree(u"\\Windows\\Messaging");
  // Both lists are sorted by the same key, so neither the order of the literal above nor that of
  // the directory listing matters.
  std::ranges::sort(expected, {}, [](const TreeEntry& e) { return ce::ToUtf8(e.path); });
  std::ranges::sort(actual, {}, [](const TreeEntry& e) { return ce::ToUtf8(e.path); });
  EXPECT_EQ(actual, expected);
}

// The setup creates \Windows alone, so this also checks that the pass does not create the folder
// it looks for.
TEST_F(MessageRename, MissingFoldersAreLeftAlone) {
  RenameMessageFiles();
  EXPECT_FALSE(test::Exists(u"\\Windows\\Messaging"));
}

TEST_F(MessageRename, NewNamesFromThePairs) {
  EXPECT_EQ(NewMessageFileName(u"cd1234ab.mpb"), u"de2345bc.mpb");
  // Whatever follows the eighth character is carried over unchanged, even without a dot.
  EXPECT_EQ(NewMessageFileName(u"Cd1234aBwhatever"), u"de2345bcwhatever");
  EXPECT_EQ(NewMessageFileName(u"cd1234a"), std::nullopt);
  // These digits are well formed but spell 0x1234CDAB, which has no pair.
  EXPECT_EQ(NewMessageFileName(u"ab1234cd.mpb"), std::nullopt);
  // One paired identifier is enough for a new name; the unpaired 11111111 is written back as it
  // was.
  EXPECT_EQ(NewAttachmentFileName(u"11111111-1234abcd.att"), u"11111111-2345bcde.att");
  EXPECT_EQ(NewAttachmentFileName(u"11111111-11111111.att"), std::nullopt);
  EXPECT_EQ(NewAttachmentFileName(u"1234abcd-2345bcde.at"), std::nullopt);
}

// The identifiers names carry, paired or not: what the export pairs records and files by.
TEST(MessageFileNames, CarryIdentifiers) {
  // Undoing the rotation moves the leading f2 behind 0101a4, which gives 0101a4f2. No map is
  // loaded here, as reading an identifier does not depend on pairs.
  EXPECT_EQ(MessageFileIdentifier(u"f20101a4.mpb"), 0x0101A4F2u);
  EXPECT_EQ(MessageFileIdentifier(u"F20101A4"), 0x0101A4F2u);
  EXPECT_EQ(MessageFileIdentifier(u"f20101a"), std::nullopt);
  EXPECT_EQ(MessageFileIdentifier(u"readme.txt"), std::nullopt);
  const auto ids = AttachmentFileIdentifiersOf(u"0101A4F2-0101a4f3.ATT");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->message, 0x0101A4F2u);
  EXPECT_EQ(ids->attachment, 0x0101A4F3u);
  for (std::u16string_view name : {u"0101a4f2-0101a4f3.at", u"0101a4f2_0101a4f3.att", u"0101a4f2-0101a4fg.att",
                                   u"0101a4f2-0101a4f3.att.bak"}) {
    EXPECT_EQ(AttachmentFileIdentifiersOf(name), std::nullopt) << ce::ToUtf8(name);
  }
}

}  // namespace
}  // namespace uvo
