// The date step of the scheduled backup: the engine adds one day to today's date
// and lets RollOverDay carry a day that ran past the end of its month into the
// next month (and past December into January of the next year). Plain numbers,
// no device calls.
#pragma once

#include <cstdint>

namespace uvo {

struct CalendarDate {
  std::int32_t day = 0;
  std::int32_t month = 0;  // 1 to 12
  std::int32_t year = 0;
};

// True for years divisible by 4 but not by 100, and for years divisible by 400.
bool IsLeapYear(std::int32_t year);

// Carries a day past the end of its month into the next month, at most one month
// (all that a step of one day needs). A day within its month, and a month outside
// 1 to 12, leave the date unchanged.
void RollOverDay(CalendarDate& date);

}  // namespace uvo
