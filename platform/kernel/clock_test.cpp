/*
 * Tests the date conversions against fixed tick counts and the device clock on a temporary device.
 * The conversion test needs no device; the clock test is one sequence, whose later steps rely on
 * the date and offset left by the earlier ones. Comparisons with the running clock allow 60
 * seconds, as time passes between setting and reading it.
 */
#include "platform/kernel/clock_host.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"
#include "tests/support/test_times.h"

namespace {

using ce::SystemTime;
using uvo::test::Date;
using uvo::test::TempDevice;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// Ticks are unsigned, so the smaller is taken from the larger; a plain difference could wrap round
// to a huge value.
std::uint64_t Distance(ce::FileTime a, ce::FileTime b) {
  return a.Ticks() > b.Ticks() ? a.Ticks() - b.Ticks() : b.Ticks() - a.Ticks();
}

TEST(ClockTest, ConvertsDatesWithTheirWeekday) {
  struct Row {
    SystemTime date;
    std::uint16_t dayOfWeek;
    std::uint64_t ticks;
  };
  // The rows cover the zero of the tick count, a leap day in a year divisible by 400, the last
  // millisecond of a day, and 2100, which has no leap day.
  const Row rows[] = {
      {Date(1601, 1, 1), 1, 0},
      {Date(1970, 1, 1), 4, 116'444'736'000'000'000ull},
      {Date(2006, 5, 14, 9, 5), 0, 127'920'711'000'000'000ull},
      {Date(2000, 2, 29, 23, 59, 59, 999), 2, 125'963'423'999'990'000ull},
      {Date(2100, 3, 1), 1, 157'520'160'000'000'000ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.date.year << "-" << row.date.month << "-" << row.date.day);
    ce::FileTime ft;
    ASSERT_TRUE(ce::SystemTimeToFileTime(row.date, &ft));
    EXPECT_EQ(ft.Ticks(), row.ticks);
    SystemTime back;
    ASSERT_TRUE(ce::FileTimeToSystemTime(ft, &back));
    SystemTime expected = row.date;
    // The conversion to ticks ignores the weekday, so only the way back can supply it.
    expected.dayOfWeek = row.dayOfWeek;
    EXPECT_EQ(back, expected);
  }
  const SystemTime invalid[] = {Date(2006, 2, 29), Date(1900, 2, 29), Date(2006, 13, 1), Date(2006, 4, 31),
                                Date(2006, 1, 0),  Date(2006, 1, 1, 24), Date(2006, 1, 1, 0, 60),
                                Date(2006, 1, 1, 0, 0, 0, 1000), Date(1600, 12, 31)};
  for (const SystemTime& t : invalid) {
    SCOPED_TRACE(testing::Message() << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute);
    ce::FileTime ft;
    EXPECT_FALSE(ce::SystemTimeToFileTime(t, &ft));
  }
  // 2^63 is the first tick value outside the accepted range.
  SystemTime out;
  EXPECT_FALSE(ce::FileTimeToSystemTime(ce::FileTime::FromTicks(1ull << 63), &out));
}

TEST(ClockTest, TheDeviceClockIsTheHostClockPlusTheSavedOffset) {
  TempDevice device;
  ce::FileTime target;
  ASSERT_TRUE(ce::SystemTimeToFileTime(Date(2006, 5, 14, 9, 5), &target));
  ASSERT_TRUE(ce::host::SetDeviceClock(Date(2006, 5, 14, 9, 5)));
  EXPECT_LT(Distance(ce::GetCurrentFileTime(), target), 60 * kTicksPerSecond);
  const SystemTime now = ce::GetLocalTime();
  EXPECT_EQ(now.year, 2006);
  EXPECT_EQ(now.month, 5);
  EXPECT_EQ(now.day, 14);
  EXPECT_EQ(now.dayOfWeek, 0);

  // Files written now carry the device's date.
  device.Build({{u"\\new.txt", "x"}});
  ce::FileTime created, written;
  ASSERT_TRUE(ce::GetFileTime(u"\\new.txt", &created, nullptr, &written));
  EXPECT_LT(Distance(written, target), 60 * kTicksPerSecond);
  EXPECT_LT(Distance(created, target), 60 * kTicksPerSecond);

  // The offset is kept in device.ini, so the next program sees the same clock.
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(device.root(), &error)) << error;
  EXPECT_LT(Distance(ce::GetCurrentFileTime(), target), 60 * kTicksPerSecond);

  ASSERT_TRUE(ce::host::AdvanceDeviceClock(86400));
  // 14 May 2006 is a Sunday, so 86400 seconds later the weekday is 1, Monday.
  EXPECT_EQ(ce::GetLocalTime().dayOfWeek, 1);
  const std::int64_t offset = ce::host::CurrentConfig().clockOffsetSeconds;
  // With a host date after 2006 the offset is negative, so adding the largest int64 does not
  // overflow; the refusal then comes from saving the offset.
  EXPECT_FALSE(ce::host::AdvanceDeviceClock(std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(ce::host::AdvanceDeviceClock(1'000'000'000'000'000));
  EXPECT_EQ(ce::host::CurrentConfig().clockOffsetSeconds, offset);
  // The date has no tick value, so the call fails before it works out an offset.
  EXPECT_FALSE(ce::host::SetDeviceClock(Date(2006, 2, 30)));
  EXPECT_EQ(ce::host::CurrentConfig().clockOffsetSeconds, offset);
}

}  // namespace
