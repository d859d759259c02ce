/*
 * Decides leap years and carries a day past its month's end into the next month by subtracting the
 * month's length, so 32 January becomes 1 February.
 */
#include "schedule/calendar_date.h"

namespace uvo {

bool IsLeapYear(std::int32_t year) {
  if (year % 4 != 0) {
    return false;
  }
  if (year % 100 != 0) {
    return true;
  }
  // 1900 gives 19 and is no leap year; 2000 gives 20 and is one.
  return (year / 100) % 4 == 0;
}

void RollOverDay(CalendarDate& date) {
  std::int32_t monthLength = 0;
  switch (date.month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      monthLength = 31;
      break;
    case 4: case 6: case 9: case 11:
      monthLength = 30;
      break;
    case 2:
      monthLength = IsLeapYear(date.year) ? 29 : 28;
      break;
    default:
      return;
  }
  if (date.day <= monthLength) {
    return;
  }
  date.day -= monthLength;
  if (date.month == 12) {
    date.month = 1;
    ++date.year;
  } else {
    ++date.month;
  }
}

}  // namespace uvo
