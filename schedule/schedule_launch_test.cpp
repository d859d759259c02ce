/*
 * Checks the launch calculations against tables of fixed dates, so no test depends on the clock.
 * The first table covers the choice between today and tomorrow, the second the step to the next
 * day. Both include month and year ends, where the date has to carry.
 */
#include "schedule/schedule_launch.h"

#include <gtest/gtest.h>

#include "tests/support/test_times.h"

namespace uvo {
namespace {

// The weekday is taken as given and not checked against the date, so a new row must state the one
// that belongs to its date.
ce::SystemTime On(int year, int month, int day, int dayOfWeek, int hour, int minute, int second = 0) {
  ce::SystemTime t = test::Date(year, month, day, hour, minute, second);
  t.dayOfWeek = static_cast<std::uint16_t>(dayOfWeek);
  return t;
}

TEST(NextScheduledLaunch, TheMinutesStartTodayWhenStillAheadOtherwiseTomorrow) {
  struct Row {
    const char* what;
    ce::SystemTime now;
    ce::SystemTime picked;
    ce::SystemTime launch;
  };
  // Seconds in the picked time (17, 59, 2) must not reach the expected launch, which is on the
  // minute in every row.
  const Row rows[] = {
      {"later today", On(2007, 3, 5, 1, 8, 0), On(2007, 3, 5, 1, 8, 30, 17), On(2007, 3, 5, 1, 8, 30)},
      {"the next minute", On(2007, 3, 5, 1, 8, 29, 59), On(2007, 3, 5, 1, 8, 30, 59), On(2007, 3, 5, 1, 8, 30)},
      {"earlier today", On(2006, 5, 14, 0, 9, 5, 30), On(2006, 5, 14, 0, 9, 4, 2), On(2006, 5, 15, 1, 9, 4)},
      {"the minute under way", On(2006, 5, 14, 0, 9, 5, 3), On(2006, 5, 14, 0, 9, 5, 2), On(2006, 5, 15, 1, 9, 5)},
      {"the very start of the minute", On(2007, 3, 5, 1, 8, 30), On(2007, 3, 5, 1, 8, 30), On(2007, 3, 6, 2, 8, 30)},
      {"Saturday to Sunday", On(2007, 3, 10, 6, 12, 0), On(2007, 3, 10, 6, 7, 0), On(2007, 3, 11, 0, 7, 0)},
      {"end of February", On(2007, 2, 28, 3, 23, 0), On(2007, 2, 28, 3, 22, 15), On(2007, 3, 1, 4, 22, 15)},
      {"end of the year", On(2006, 12, 31, 0, 23, 59), On(2006, 12, 31, 0, 0, 0), On(2007, 1, 1, 1, 0, 0)},
      // The picker keeps the day its page was opened; the launch still follows today.
      {"picked yesterday, ahead today", On(2007, 3, 6, 2, 7, 0), On(2007, 3, 5, 1, 8, 30), On(2007, 3, 6, 2, 8, 30)},
      {"picked yesterday, passed today", On(2007, 3, 6, 2, 9, 0), On(2007, 3, 5, 1, 8, 30), On(2007, 3, 7, 3, 8, 30)},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since all rows share one expectation.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(NextScheduledLaunch(row.now, row.picked), row.launch);
  }
}

TEST(NextDayLaunchTest, StepsTheDayAndTheWeekdayAtTheSameTimeOfDay) {
  struct Row {
    ce::SystemTime now;
    std::uint16_t year, month, day, weekday;
  };
  // The braces fill the time in the order year, month, weekday, day, so {2006, 12, 0, 31, ...} is
  // Sunday 31 December. The two February rows differ by leap year: 28 February leads to the 29th
  // in 2008 but to 1 March in 2007.
  for (const Row& row : {Row{{2006, 12, 0, 31, 9, 5, 30, 0}, 2007, 1, 1, 1},
                         Row{{2006, 5, 6, 14, 9, 5, 0, 0}, 2006, 5, 15, 7},  // Saturday: weekday 7, not wrapped
                         Row{{2008, 2, 4, 28, 23, 59, 0, 0}, 2008, 2, 29, 5},
                         Row{{2007, 2, 3, 28, 0, 0, 0, 0}, 2007, 3, 1, 4},
                         Row{{2006, 4, 0, 30, 12, 0, 0, 0}, 2006, 5, 1, 1}}) {
    const ce::SystemTime next = NextDayLaunch(row.now);
    EXPECT_EQ(next.year, row.year);
    EXPECT_EQ(next.month, row.month);
    EXPECT_EQ(next.day, row.day);
    EXPECT_EQ(next.dayOfWeek, row.weekday);
    EXPECT_EQ(next.hour, row.now.hour);
    EXPECT_EQ(next.minute, row.now.minute);
    // Only the first row starts with seconds other than 0 (30), so it alone shows that they are
    // cleared.
    EXPECT_EQ(next.second, 0);
  }
}

}  // namespace
}  // namespace uvo
