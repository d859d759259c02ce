#include "schedule/schedule_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "profile/profile_file.h"
#include "profile/profile_text.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"
#include "tests/support/test_times.h"

namespace uvo {
namespace {

constexpr std::u16string_view kProfile = u"\\Program Files\\UVO\\Schedulelog.ini";

class ScheduleProfileTest : public testing::Test {
 protected:
  void SetUp() override { device_.Build({{u"\\Program Files\\UVO\\", ""}}); }

  // Every day and both options ticked: the schedule of the profile's own example.
  static ScheduleSettingsRecord EveryDay() { return {7, 1, 2, 3, 4, 5, 6, 1, 2, true}; }

  // The "Path" that start-up reads back from the profile.
  static std::u16string PathReadBack() {
    ProfileBuffer value{};
    if (ReadProfileString(kProfile, kScheduleSection, "Path", value) != kProfileOk) return u"(unreadable)";
    std::u16string wide(value.size(), u'\0');
    NarrowToWide(value.data(), wide);
    return wide.c_str();
  }

  test::TempDevice device_;
};

TEST_F(ScheduleProfileTest, ReplacesTheWholeProfileWithKeysInReverseOrder) {
  device_.Build({{std::u16string(kProfile), "[Schbackfile]\nTime=7:0\nSAT=6\n[Other]\nkept=no\n"}});
  ScheduleSettingsRecord mondayFriday{};
  mondayFriday.mon = 1;
  mondayFriday.fri = 5;
  ASSERT_TRUE(WriteScheduleProfile(kProfile, mondayFriday, test::Date(2006, 5, 14, 9, 5), u"\\My Documents\\UVO_BACKUP",
                                   test::Date(2007, 3, 5)));
  EXPECT_EQ(device_.ReadFile(kProfile),
            "[Schbackfile]\nFRI=5\nMON=1\nTime=9:5\nFilename=2007_3_5.exe\nPath=\\My Documents\\UVO_BACKUP\n");
}

TEST_F(ScheduleProfileTest, AProfileThatCannotBeWrittenWholeIsRemoved) {
  // The writes of one key: its lookup's temporary copy, the line, the copy back.
  for (int allowedWrites : {0, 1, 4, 12}) {
    SCOPED_TRACE(allowedWrites);
    device_.Build({{std::u16string(kProfile), "[Schbackfile]\nTime=7:0\n"}});
    {
      test::FailingHostCalls full(test::HostCall::Write, allowedWrites);
      EXPECT_FALSE(WriteScheduleProfile(kProfile, EveryDay(), test::Date(2007, 3, 5, 8, 30),
                                        u"\\Storage Card\\UVO_BACKUP", test::Date(2007, 3, 5)));
    }
    EXPECT_FALSE(test::Exists(kProfile));
  }
}

TEST_F(ScheduleProfileTest, AProfileThatCannotBeDeletedIsLeftAsItWas) {
  device_.Build({{std::u16string(kProfile), "[Schbackfile]\nTime=7:0\n", ce::FILE_ATTRIBUTE_READONLY}});
  EXPECT_FALSE(WriteScheduleProfile(kProfile, EveryDay(), test::Date(2007, 3, 5, 8, 30), u"\\Storage Card\\UVO_BACKUP",
                                    test::Date(2007, 3, 5)));
  EXPECT_EQ(device_.ReadFile(kProfile), "[Schbackfile]\nTime=7:0\n");
}

TEST_F(ScheduleProfileTest, AFolderIsRefusedExactlyWhenTheProfileWouldNotGiveItBack) {
  const std::u16string card = u"\\Storage Card\\";
  struct Row {
    const char* what;
    std::u16string folder;
    FolderFault fault;
  };
  const std::vector<Row> rows = {
      {"a card's folder", u"\\Storage Card\\UVO_BACKUP", FolderFault::None},
      {"160 characters: a Path line of 165", card + std::u16string(160 - card.size(), u'a'), FolderFault::None},
      {"161 characters", card + std::u16string(161 - card.size(), u'a'), FolderFault::TooLong},
      {"Latin-1 letters", u"\\Carte m\u00e9moire\\Sauvegarde \u00e0 garder", FolderFault::None},
      {"a character beyond one byte", u"\\Storage Card\\\u5907\u4efd", FolderFault::Unstorable},
      {"a line break", u"\\Storage Card\\a\nb", FolderFault::Unstorable},
      {"a leading tab", u"\t\\Storage Card", FolderFault::Unstorable},
      {"a leading space", u" \\Storage Card", FolderFault::Unstorable},
      {"a trailing space", u"\\Storage Card\\UVO ", FolderFault::Unstorable},
      {"a trailing plus", u"\\Storage Card\\C+", FolderFault::Unstorable},
      {"a plus inside", u"\\Storage Card\\C++ Backups", FolderFault::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CheckScheduleFolder(row.folder), row.fault);
    // What the check promises: a folder it takes comes back from the profile as
    // it was, and one it refuses would not (the profile refuses it or gives back
    // something else).
    const bool written = WriteScheduleProfile(kProfile, EveryDay(), test::Date(2007, 3, 5, 8, 30), row.folder,
                                              test::Date(2007, 3, 5));
    EXPECT_EQ(written && PathReadBack() == row.folder, row.fault == FolderFault::None);
  }
}

TEST(ScheduleTexts, DatesAndTimesWithoutLeadingZeros) {
  EXPECT_EQ(DatedFileName(test::Date(2007, 3, 5)), "2007_3_5.exe");
  EXPECT_EQ(DatedFileName(test::Date(2006, 12, 31)), "2006_12_31.exe");
  EXPECT_EQ(ScheduleTimeOfDay(test::Date(2006, 5, 14, 9, 5, 59)), "9:5");
  EXPECT_EQ(ScheduleTimeOfDay(test::Date(2006, 5, 14, 0, 0)), "0:0");
  EXPECT_EQ(ScheduleTimeOfDay(test::Date(2006, 5, 14, 23, 30)), "23:30");
}

}  // namespace
}  // namespace uvo
