/*
 * Builds dates and file times for tests from plain numbers. FileTimeAt passes the result of Date
 * to the kernel's own conversion, which decides whether the date is valid.
 */
#include "tests/support/test_times.h"

#include <gtest/gtest.h>

#include "platform/kernel/clock.h"

namespace uvo::test {

ce::SystemTime Date(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  ce::SystemTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  t.milliseconds = static_cast<std::uint16_t>(milliseconds);
  return t;
}

ce::FileTime FileTimeAt(int year, int month, int day, int hour, int minute, int second) {
  ce::FileTime f;
  // EXPECT_TRUE records a failure without ending the test, so f is still returned.
  EXPECT_TRUE(ce::SystemTimeToFileTime(Date(year, month, day, hour, minute, second), &f));
  return f;
}

}  // namespace uvo::test
