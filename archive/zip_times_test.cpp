#include "archive/zip_times.h"

#include <gtest/gtest.h>

#include "platform/kernel/clock.h"

namespace uvo {
namespace {

ce::FileTime At(int year, int month, int day, int hour, int minute, int second) {
  ce::SystemTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  ce::FileTime f;
  EXPECT_TRUE(ce::SystemTimeToFileTime(t, &f));
  return f;
}

TEST(ZipTimes, DosTimeAndUtFieldRoundTrip) {
  const ce::FileTime t = At(2006, 5, 14, 9, 5, 31);
  EXPECT_EQ(FileTimeFromDosTime(DosTimeFromFileTime(t)), At(2006, 5, 14, 9, 5, 30));  // two-second steps
  EXPECT_EQ(FileTimeFromDosTime(DosTimeFromFileTime(At(1970, 1, 1, 0, 0, 0))), At(1980, 1, 1, 0, 0, 0));
  const UtField local = MakeUtField(t, At(2007, 1, 1, 0, 0, 0), At(2000, 2, 29, 12, 0, 0), true);
  const UtTimes parsed = ParseUtTimes(std::span(local.bytes.data(), local.size));
  EXPECT_EQ(parsed.lastWrite, t);
  EXPECT_EQ(parsed.lastAccess, At(2007, 1, 1, 0, 0, 0));
  EXPECT_EQ(parsed.creation, At(2000, 2, 29, 12, 0, 0));
  // The central field says all three are present but holds the last-write time alone.
  const UtField central = MakeUtField(t, t, t, false);
  const UtTimes partial = ParseUtTimes(std::span(central.bytes.data(), central.size));
  EXPECT_EQ(partial.lastWrite, t);
  EXPECT_FALSE(partial.lastAccess || partial.creation);
  // A field whose size runs past the block gives nothing.
  EXPECT_FALSE(ParseUtTimes(std::span(local.bytes.data(), local.size - 1)).lastWrite);
}

}  // namespace
}  // namespace uvo
