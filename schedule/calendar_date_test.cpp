/*
 * Checks the leap-year rule and the day carry with tables, the second giving each date before and
 * after the call. Its rows cover 31-day and 30-day months, February in both kinds of year, the
 * turn of the year and months outside 1 to 12.
 */
#include "schedule/calendar_date.h"

#include <gtest/gtest.h>

namespace uvo {
namespace {

TEST(CalendarDateTest, IsLeapYearFollowsTheGregorianRules) {
  struct Row {
    std::int32_t year;
    bool leap;
  };
  const Row rows[] = {{2000, true}, {2008, true}, {2004, true}, {1600, true},
                      {1900, false}, {2007, false}, {2100, false}, {2200, false}, {2300, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.year);
    EXPECT_EQ(IsLeapYear(row.year), row.leap);
  }
}

TEST(CalendarDateTest, RollOverDayCarriesAtMostOneMonth) {
  struct Row {
    CalendarDate before;
    CalendarDate after;
  };
  // Dates read day, month, year. 30 February 2008 exceeds 29 days and becomes 1 March; 29 February
  // 1900 exceeds 28, since 1900 is no leap year, and does the same. Days lie at most one past the
  // month's end, except with months 13 and 0, where nothing may change.
  const Row rows[] = {
      {{32, 1, 2007}, {1, 2, 2007}},    // January
      {{31, 4, 2007}, {1, 5, 2007}},    // 30-day month
      {{30, 2, 2008}, {1, 3, 2008}},    // February of a leap year
      {{29, 2, 2007}, {1, 3, 2007}},    // February of another year
      {{29, 2, 2008}, {29, 2, 2008}},   // a leap day stays
      {{29, 2, 2000}, {29, 2, 2000}},
      {{29, 2, 1900}, {1, 3, 1900}},
      {{32, 7, 2007}, {1, 8, 2007}},
      {{32, 8, 2007}, {1, 9, 2007}},
      {{31, 11, 2007}, {1, 12, 2007}},
      {{32, 10, 2007}, {1, 11, 2007}},
      {{32, 12, 2007}, {1, 1, 2008}},   // into the next year
      {{31, 12, 2007}, {31, 12, 2007}},
      {{15, 3, 2007}, {15, 3, 2007}},   // within its month
      {{31, 3, 2007}, {31, 3, 2007}},
      {{30, 6, 2007}, {30, 6, 2007}},
      {{40, 13, 2007}, {40, 13, 2007}}, // no such month
      {{40, 0, 2007}, {40, 0, 2007}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.before.day << "." << row.before.month << "." << row.before.year);
    CalendarDate date = row.before;
    RollOverDay(date);
    EXPECT_EQ(date.day, row.after.day);
    EXPECT_EQ(date.month, row.after.month);
    EXPECT_EQ(date.year, row.after.year);
  }
}

}  // namespace
}  // namespace uvo
