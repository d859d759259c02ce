/*
 * Checks MailMapping against the profile module: the file it writes in one go must match, byte for
 * byte, what WriteProfileString leaves after the same entries one at a time, and must read back
 * through ReadProfileString. Further tests cover a mapping larger than one write piece and the
 * narrowing of database names to section names.
 */
#include "transfer/mail_mapping.h"

#include <gtest/gtest.h>

#include "profile/profile_file.h"
#include "profile/profile_text.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

struct Entry {
  std::string section;
  std::int32_t position;
  std::uint32_t identifier;
};

// The mapping's file must be what setting each entry in turn through the
// profile module leaves, and every entry must read back through it.
TEST(MailMapping, FileIsWhatTheProfileModuleWritesEntryByEntry) {
  test::TempDevice device;
  // Covers the extremes of signed decimal, a position set twice, sections set in turns, a long
  // section name and one that no header can hold.
  const std::vector<Entry> entries = {
      {"fldr2", 1, 0x0101A4F2}, {"fldr2", 2, 0x80000000}, {"fldr2", 3, 0xFFFFFFFF},
      {"pmailMsgs", 1, 17},     {"fldr2", 2, 0x10000000},  // a position set again keeps its place
      {"pmailMsgs", 2, 0},      {"A name of a database that is longer than forty-nine characters", 1, 5},
      {"pmailMsgs", 3, 0x7FFFFFFF}, {"with ] inside", 1, 9}, {"fldr2", 4, 0x8A3C0015}};
  MailMapping mapping;
  for (const Entry& e : entries) {
    mapping.Set(e.section, e.position, e.identifier);
    WriteProfileString(u"\\expected.ini", e.section, std::to_string(e.position),
                       std::to_string(static_cast<std::int32_t>(e.identifier)));
  }
  ASSERT_TRUE(mapping.WriteFile(u"\\mailbackup.ini"));
  EXPECT_TRUE(test::SameBytes(device.ReadFile(u"\\mailbackup.ini"), device.ReadFile(u"\\expected.ini")));
  // Later keys stand first, as each new one goes directly under the header. Position 2 keeps its
  // place with its second value, 0x10000000, and 0x8A3C0015 appears as -1975779307 because values
  // are written signed.
  EXPECT_TRUE(device.ReadFile(u"\\mailbackup.ini")
                  .starts_with("[fldr2]\n4=-1975779307\n3=-1\n2=268435456\n1=16884978\n"
                               "[pmailMsgs]\n3=2147483647\n2=0\n1=17\n"));

  for (const Entry& e : entries) {
    SCOPED_TRACE(e.section + " " + std::to_string(e.position));
    EXPECT_NE(mapping.Find(e.section, e.position), std::nullopt);
    // The ']' keeps this section out of the file, so only Find can know it.
    if (e.section.find(']') != std::string::npos) continue;
    ProfileBuffer value{};
    ASSERT_EQ(ReadProfileString(u"\\mailbackup.ini", e.section, std::to_string(e.position), value), 0);
    // Compared with Find rather than e.identifier, since the first entry for fldr2 position 2 was
    // overwritten by a later one. The cast turns -1 back into 0xFFFFFFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(ProfileToInt(value.data())), *mapping.Find(e.section, e.position));
  }
  EXPECT_EQ(mapping.Find("fldr2", 2), 0x10000000u) << "the last value set";
  EXPECT_EQ(mapping.Find("fldr2", 5), std::nullopt);
  EXPECT_EQ(mapping.Find("FLDR2", 1), 0x0101A4F2u) << "sections are found without regard to case";
  EXPECT_EQ(mapping.Find("Inbox", 1), std::nullopt);

  mapping.Clear();
  EXPECT_EQ(mapping.FileText(), "");
  ASSERT_TRUE(mapping.WriteFile(u"\\empty.ini"));
  EXPECT_FALSE(test::Exists(u"\\empty.ini")) << "no entry, no file";
}

// A mapping far larger than the pieces it is written in comes out whole.
TEST(MailMapping, ALargeMappingIsWrittenWhole) {
  test::TempDevice device;
  MailMapping mapping;
  std::string expected = "[pmailMsgs]\n";
  // Counts down because the key set last comes first in its section. The text is nearly 500,000
  // bytes against pieces of 64 KB, so a piece lost, repeated or out of order would show.
  for (std::int32_t position = 40000; position >= 1; --position) {
    expected += std::to_string(position) + "=" + std::to_string(-position) + "\n";
  }
  expected += "[fldr2]\n1=7\n";
  for (std::int32_t position = 1; position <= 40000; ++position) {
    mapping.Set("pmailMsgs", position, static_cast<std::uint32_t>(-position));
  }
  // A small second section shares the last piece with the end of the first, so the text left over
  // after the final full piece is checked too.
  mapping.Set("fldr2", 1, 7);
  ASSERT_TRUE(mapping.WriteFile(u"\\mailbackup.ini"));
  EXPECT_TRUE(test::SameBytes(device.ReadFile(u"\\mailbackup.ini"), expected));
}

TEST(MailMapping, SectionNamesAreTheDatabaseNamesNarrowedByTheLowByte) {
  EXPECT_EQ(MappingSectionName(u"pmailMsgs"), "pmailMsgs");
  EXPECT_EQ(MappingSectionName(u"Z\u00FCrich"), "Z\xFCrich");
  // 0x4E2D keeps only its low byte 0x2D, a hyphen, so different database names can give the same
  // section name.
  EXPECT_EQ(MappingSectionName(u"\u4E2D"), "\x2D");
  EXPECT_EQ(MappingSectionName(std::u16string(127, u'x')), std::string(127, 'x'));
}

}  // namespace
}  // namespace uvo
