/*
 * Tests the schedule rules on fixed dates, without running start-up. The first two tests pass
 * clock values and hand-made keys straight in, while the last two go through the module file name
 * and a profile on a temporary device. Those two depend on process-wide host state, so the module
 * file name is put back at the end of the test that sets it.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

#include "platform/kernel/files_host.h"
#include "schedule/schedule_profile.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

// Weekdays of May 2006: the 14th was a Sunday.
ce::SystemTime May2006(std::uint16_t day, std::uint16_t hour, std::uint16_t minute) {
  // The remainder gives the weekday because a Sunday of this month falls on a multiple of seven:
  // 14 gives 0 for Sunday, 15 gives 1 for Monday and 20 gives 6 for Saturday.
  return {2006, 5, static_cast<std::uint16_t>(day % 7), day, hour, minute, 0, 0};
}

ScheduleKeys Keys(std::u16string time, std::array<std::int32_t, 7> days) { return {std::move(time), days}; }

TEST(RunMode, TheClockAsTheProfileWritesIt) {
  EXPECT_EQ(ScheduleTimeOfDay(May2006(15, 9, 5)), "9:5");
  EXPECT_EQ(ScheduleTimeOfDay(May2006(15, 14, 30)), "14:30");
  EXPECT_EQ(ScheduleTimeOfDay(May2006(15, 0, 0)), "0:0");
  EXPECT_EQ(WeekdayNumber(May2006(14, 9, 5)), 7);  // Sunday
  EXPECT_EQ(WeekdayNumber(May2006(15, 9, 5)), 1);
  EXPECT_EQ(WeekdayNumber(May2006(20, 9, 5)), 6);
  // The third value is the weekday and the fourth the day of the month, here both 3; the name must
  // be built from the fourth.
  EXPECT_EQ(DatedFileName({2007, 1, 3, 3, 0, 0, 0, 0}), "2007_1_3.exe");
  EXPECT_EQ(DatedFileName(May2006(14, 9, 5)), "2006_5_14.exe");
  EXPECT_EQ(DatedFileName({2006, 12, 0, 31, 0, 0, 0, 0}), "2006_12_31.exe");
}

TEST(RunMode, TheScheduleMatchesByTextAndWeekdayNumber) {
  struct Case {
    ScheduleKeys keys;
    ce::SystemTime now;
    ScheduleMatch expected;
  };
  const Case cases[] = {
      {Keys(u"9:5", {0, 1, 0, 0, 0, 0, 0}), May2006(15, 9, 5), ScheduleMatch::kScheduledDay},
      {Keys(u"09:05", {0, 1, 0, 0, 0, 0, 0}), May2006(15, 9, 5), ScheduleMatch::kNone},
      {Keys(u"9:5", {0, 1, 0, 0, 0, 0, 0}), May2006(15, 9, 6), ScheduleMatch::kNone},
      // Sunday is 7; a day key holding 0 never matches.
      {Keys(u"9:5", {7, 0, 0, 0, 0, 0, 0}), May2006(14, 9, 5), ScheduleMatch::kScheduledDay},
      {Keys(u"9:5", {0, 0, 0, 0, 0, 0, 0}), May2006(14, 9, 5), ScheduleMatch::kUnscheduledDay},
      // Wednesday 14:30: WED 3 runs the backup; only MON and FRI set shows nothing.
      {Keys(u"14:30", {0, 0, 0, 3, 0, 0, 0}), May2006(17, 14, 30), ScheduleMatch::kScheduledDay},
      {Keys(u"14:30", {0, 1, 0, 0, 0, 5, 0}), May2006(17, 14, 30), ScheduleMatch::kUnscheduledDay},
      // A value counts wherever it stands: start-up compares all seven with today.
      {Keys(u"14:30", {3, 0, 0, 0, 0, 0, 0}), May2006(17, 14, 30), ScheduleMatch::kScheduledDay},
      {Keys(u"", {7, 1, 2, 3, 4, 5, 6}), May2006(17, 0, 0), ScheduleMatch::kNone},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Names the failing row by its index, as the rows share one expectation.
    SCOPED_TRACE(i);
    EXPECT_EQ(MatchSchedule(cases[i].keys, cases[i].now), cases[i].expected);
  }
}

TEST(RunMode, TheProfileLivesBesideTheProgram) {
  test::TempDevice device;
  const struct {
    std::u16string program, folder, profile;
  } cases[] = {
      {u"\\Program Files\\UVO BackUp\\UVOBackup.exe", u"\\Program Files\\UVO BackUp",
       u"\\Program Files\\UVO BackUp\\Schedulelog.ini"},
      {u"\\UVOBackup.exe", u"", u"\\Schedulelog.ini"},
      {u"\\My Documents\\BackUp2006_5_14.exe", u"\\My Documents", u"\\My Documents\\Schedulelog.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.begin(), c.program.end()));
    ce::host::SetModuleFileName(c.program);
    EXPECT_EQ(GetProgramFolder(), c.folder);
    EXPECT_EQ(MakeScheduleProfilePath(), c.profile);
  }
  // The module file name outlives the test, so the last row's program would otherwise still be set
  // for whatever runs next.
  ce::host::SetModuleFileName(u"");
}

TEST(RunMode, TheScheduleIsReadKeyByKeyAndMissingKeysReadEmpty) {
  test::TempDevice device;
  // No profile has been written yet, so these three lines cover a missing file rather than a
  // missing key.
  EXPECT_EQ(ReadScheduleKeys(u"\\Schedulelog.ini").time, u"");
  EXPECT_EQ(ReadScheduleKeys(u"\\Schedulelog.ini").days, (std::array<std::int32_t, 7>{}));
  EXPECT_EQ(ReadScheduleFolder(u"\\Schedulelog.ini"), u"");
  // The keys stand in a different order from the day table, which shows that each is found by
  // name. A value that is no number, as for SUN, must read as 0.
  device.Build({{u"\\Schedulelog.ini",
                 "[Schbackfile]\nFRI=5\nMON=1\nTime=9:5\nPath=\\Storage Card\\Backups\nSUN=seven\n"}});
  ScheduleKeys keys = ReadScheduleKeys(u"\\Schedulelog.ini");
  EXPECT_EQ(keys.time, u"9:5");
  // MON lands at index 1 and FRI at index 5, their places in the day table, whatever their order
  // in the file.
  EXPECT_EQ(keys.days, (std::array<std::int32_t, 7>{0, 1, 0, 0, 0, 5, 0}));
  EXPECT_EQ(ReadScheduleFolder(u"\\Schedulelog.ini"), u"\\Storage Card\\Backups");
  // Another section of that name is not the schedule.
  device.Build({{u"\\Other.ini", "[Elsewhere]\nTime=9:5\nMON=1\n"}});
  EXPECT_EQ(ReadScheduleKeys(u"\\Other.ini").time, u"");
}

}  // namespace
}  // namespace uvo
