// Dates and file times written as literals in tests.
#pragma once

#include "platform/kernel/types.h"

namespace uvo::test {

ce::SystemTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int milliseconds = 0);
// The file time of a date; fails the running test when the date is invalid.
ce::FileTime FileTimeAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace uvo::test
