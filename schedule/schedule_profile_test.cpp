/*
 * Exercises the schedule profile from both ends: what a write leaves on the device, and what a
 * check or a read makes of the bytes found there. The fixture builds a small device image before
 * each test, and several tests build it again with a profile of their own. Writes are judged by
 * the exact text of the file and by what remains when a write or the deletion fails. The folder
 * check is held to a real write and read of the same folder, and the profile check to hand-made
 * files and to the writer's own output.
 */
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

// SetUp creates only the folder of this path, so a test starts with no profile unless it builds
// one itself.
constexpr std::u16string_view kProfile = u"\\Program Files\\UVO\\Schedulelog.ini";

class ScheduleProfileTest : public testing::Test {
 protected:
  void SetUp() override { device_.Build({{u"\\Program Files\\UVO\\", ""}}); }

  // Every day and both options ticked: the schedule of the profile's own example.
  static ScheduleSettingsRecord EveryDay() { return {7, 1, 2, 3, 4, 5, 6, 1, 2, true}; }

  // The "Path" that start-up reads back from the profile.
  static std::u16string PathReadBack() {
    // The wide text is as long as the whole buffer. Returning it through c_str() ends it at the
    // first NUL, so the unused rest of the buffer does not spoil a comparison.
    ProfileBuffer value{};
    // The text for a failed read equals none of the folders under test, so a failure counts as a
    // folder not given back.
    if (ReadProfileString(kProfile, kScheduleSection, "Path", value) != kProfileOk) return u"(unreadable)";
    std::u16string wide(value.size(), u'\0');
    NarrowToWide(value.data(), wide);
    return wide.c_str();
  }

  test::TempDevice device_;
};

TEST_F(ScheduleProfileTest, ReplacesTheWholeProfileWithKeysInReverseOrder) {
  // The old profile has a ticked day, a time and a second section. None of them may survive,
  // because the write replaces the file and does not merge into it.
  device_.Build({{std::u16string(kProfile), "[Schbackfile]\nTime=7:0\nSAT=6\n[Other]\nkept=no\n"}});
  ScheduleSettingsRecord mondayFriday{};
  mondayFriday.mon = 1;
  mondayFriday.fri = 5;
  // The two dates have different jobs: the first supplies Time (9:5), the second the file name
  // (2007_3_5.exe). Their days differ so that a mix-up would show.
  ASSERT_TRUE(WriteScheduleProfile(kProfile, mondayFriday, test::Date(2006, 5, 14, 9, 5), u"\\My Documents\\UVO_BACKUP",
                                   test::Date(2007, 3, 5)));
  // Compared byte for byte, so the order of the keys counts, and so does the absence of lines for
  // the unticked days and for Reset, which all hold 0.
  EXPECT_EQ(device_.ReadFile(kProfile),
            "[Schbackfile]\nFRI=5\nMON=1\nTime=9:5\nFilename=2007_3_5.exe\nPath=\\My Documents\\UVO_BACKUP\n");
}

TEST_F(ScheduleProfileTest, AProfileThatCannotBeWrittenWholeIsRemoved) {
  // The writes of one key: its lookup's temporary copy, the line, the copy back.
  for (int allowedWrites : {0, 1, 4, 12}) {
    // By that count of three writes a key, 0 and 1 run out within the first key, 4 within the
    // second, and 12 just after the fourth.
    SCOPED_TRACE(allowedWrites);
    device_.Build({{std::u16string(kProfile), "[Schbackfile]\nTime=7:0\n"}});
    {
      // Lives only in this block, so that the check for the file runs after the fault object is
      // gone.
      test::FailingHostCalls full(test::HostCall::Write, allowedWrites);
      EXPECT_FALSE(WriteScheduleProfile(kProfile, EveryDay(), test::Date(2007, 3, 5, 8, 30),
                                        u"\\Storage Card\\UVO_BACKUP", test::Date(2007, 3, 5)));
    }
    // Neither a partly written profile nor the old one with Time=7:0 may remain.
    EXPECT_FALSE(test::Exists(kProfile));
  }
}

TEST_F(ScheduleProfileTest, AProfileThatCannotBeDeletedIsLeftAsItWas) {
  // The read-only attribute is what makes the deletion fail. The write must then give up before it
  // changes a byte.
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
  // A Path line may have 165 characters, and "Path=" takes 5 of them, which leaves 160 for the
  // folder. The card's prefix is 14 long, so 146 letters fill it exactly and 147 are one too many.
  // A plus is refused only as the last character, where a profile takes it as the sign that the
  // entry continues on the next line.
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
  // The image is not rebuilt between rows, so each write also meets whatever the row before left
  // behind.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CheckScheduleFolder(row.folder), row.fault);
    // What the check promises: a folder it takes comes back from the profile as
    // it was, and one it refuses would not (the profile refuses it or gives back
    // something else).
    const bool written = WriteScheduleProfile(kProfile, EveryDay(), test::Date(2007, 3, 5, 8, 30), row.folder,
                                              test::Date(2007, 3, 5));
    // A refused write ends the condition before any read, so one comparison covers both ways a
    // folder can fail to come back.
    EXPECT_EQ(written && PathReadBack() == row.folder, row.fault == FolderFault::None);
  }
}

TEST_F(ScheduleProfileTest, AProfileIsReadableWhenItGivesBackTheScheduleItWasMeantToHold) {
  // Holds the lines without a header, so that the rows can put them under the right header, under
  // another one or under none.
  const std::string keys = "Reset=1\nFRI=5\nMON=1\nTime=9:5\nFilename=2006_5_14.exe\nPath=\\Storage Card\\UVO_BACKUP\n";
  const std::string header = "[Schbackfile]\n";
  const std::string longestPath = "Path=\\Storage Card\\" + std::string(160 - 14, 'a');
  using enum ScheduleProfileState;
  using namespace std::string_literals;
  struct Row {
    const char* what;
    // Raw bytes of the file. The row with a NUL needs its s literal, as a plain one would end the
    // text at "\My Doc".
    std::string profile;
    ScheduleProfileState state;
  };
  // Time and Path must be present, though Path may be empty; the days, Reset and Filename may be
  // missing. Time runs from 0:0 to 23:59 without leading zeros. The limit on line length and the
  // demand for well-formed headers hold outside the schedule's own section too, as the long
  // comment and the broken [Other header show.
  const std::vector<Row> rows = {
      {"as the pages write it", header + keys, kReadable},
      {"no day ticked, no reset", "[Schbackfile]\nTime=0:0\nFilename=2006_5_14.exe\nPath=\n", kReadable},
      {"carriage returns, comments, blank lines and another section",
       "# kept by hand\r\n[Other]\r\nx=1\r\n\r\n" + header + "Time = 23:59\r\nSUN=\t7\r\nPath=\\My Documents\r\n",
       kReadable},
      {"a Path line of 165 characters", header + "Time=9:5\n" + longestPath + "\n", kReadable},
      {"Latin-1 letters", header + "Time=9:5\nPath=\\Carte m\xe9moire\n", kReadable},
      {"an empty file", "", kUnreadable},
      {"no section header", keys, kUnreadable},
      {"another section only", "[Other]\n" + keys, kUnreadable},
      {"a 200,000-byte line under the header", header + std::string(200000, 'x') + "\n" + keys, kUnreadable},
      {"a Path line of 166 characters", header + "Time=9:5\n" + longestPath + "a\n", kUnreadable},
      {"a long comment", "#" + std::string(200, '-') + "\n" + header + keys, kUnreadable},
      {"a NUL byte", header + "Time=9:5\nPath=\\My Doc\0uments\n"s, kUnreadable},
      {"a form feed", header + "Time=9:5\f\nPath=\\My Documents\n", kUnreadable},
      {"an escape character", header + "Time=9:5\nPath=\\My \x1b Documents\n", kUnreadable},
      {"a line without a key in the section", header + keys + "Path\n", kUnreadable},
      {"a header without its bracket before it", "[Other\n" + header + keys, kUnreadable},
      {"no Time", header + "MON=1\nPath=\\My Documents\n", kUnreadable},
      {"no Path", header + "MON=1\nTime=9:5\n", kUnreadable},
      {"Time with a leading zero", header + "Time=09:05\nPath=\\My Documents\n", kUnreadable},
      {"Time past the day", header + "Time=24:0\nPath=\\My Documents\n", kUnreadable},
      {"Time past the hour", header + "Time=9:60\nPath=\\My Documents\n", kUnreadable},
      {"Time without a minute", header + "Time=9:\nPath=\\My Documents\n", kUnreadable},
      {"a day that is no number", header + "MON=yes\nTime=9:5\nPath=\\My Documents\n", kUnreadable},
      {"Reset that is no number", header + "Reset=true\nTime=9:5\nPath=\\My Documents\n", kUnreadable},
      {"a continued entry too long", header + "Time=9:5+\n" + std::string(164, '0') + "\nPath=\\My Documents\n",
       kUnreadable},
  };
  // In the last row the two lines are short enough by themselves, with 9 and 164 characters; only
  // the entry joined from them is too long.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    device_.Build({{std::u16string(kProfile), row.profile}});
    EXPECT_EQ(CheckScheduleProfile(kProfile), row.state);
  }
}

TEST_F(ScheduleProfileTest, NoFileIsNoScheduleAndAFolderInItsPlaceIsUnreadable) {
  EXPECT_EQ(CheckScheduleProfile(kProfile), ScheduleProfileState::kAbsent);
  // The trailing backslash makes Build create a folder, here under the profile's own name.
  // Something is there, so the answer must not be that no schedule exists.
  device_.Build({{std::u16string(kProfile) + u"\\", ""}});
  EXPECT_EQ(CheckScheduleProfile(kProfile), ScheduleProfileState::kUnreadable);
}

TEST_F(ScheduleProfileTest, AProfileWrittenByTheScheduleIsReadable) {
  // Ties the writer to the checker: with every day and option set, what the one writes the other
  // must accept.
  ASSERT_TRUE(WriteScheduleProfile(kProfile, EveryDay(), test::Date(2007, 3, 5, 8, 30), u"\\Storage Card\\UVO_BACKUP",
                                   test::Date(2007, 3, 5)));
  EXPECT_EQ(CheckScheduleProfile(kProfile), ScheduleProfileState::kReadable);
}

TEST(ScheduleTexts, DatesAndTimesWithoutLeadingZeros) {
  // Month and day are not padded, so the length of the name varies with the date.
  EXPECT_EQ(DatedFileName(test::Date(2007, 3, 5)), "2007_3_5.exe");
  EXPECT_EQ(DatedFileName(test::Date(2006, 12, 31)), "2006_12_31.exe");
  // The 59 seconds are dropped, not rounded up to 9:6.
  EXPECT_EQ(ScheduleTimeOfDay(test::Date(2006, 5, 14, 9, 5, 59)), "9:5");
  // At midnight both zeros are still written, as neither part may be missing from Time.
  EXPECT_EQ(ScheduleTimeOfDay(test::Date(2006, 5, 14, 0, 0)), "0:0");
  EXPECT_EQ(ScheduleTimeOfDay(test::Date(2006, 5, 14, 23, 30)), "23:30");
}

}  // namespace
}  // namespace uvo
