#include "archive/zip_times.h"

#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "tests/support/test_times.h"

namespace uvo {
namespace {

TEST(ZipTimes, DosTimeAndUtFieldRoundTrip) {
  const ce::FileTime t = test::FileTimeAt(2006, 5, 14, 9, 5, 31);
  EXPECT_EQ(FileTimeFromDosTime(DosTimeFromFileTime(t)), test::FileTimeAt(2006, 5, 14, 9, 5, 30));  // two-second steps
  EXPECT_EQ(FileTimeFromDosTime(DosTimeFromFileTime(test::FileTimeAt(1970, 1, 1, 0, 0, 0))), test::FileTimeAt(1980, 1, 1, 0, 0, 0));
  const UtField local = MakeUtField(t, test::FileTimeAt(2007, 1, 1, 0, 0, 0), test::FileTimeAt(2000, 2, 29, 12, 0, 0), true);
  const UtTimes parsed = ParseUtTimes(std::span(local.bytes.data(), local.size));
  EXPECT_EQ(parsed.lastWrite, t);
  EXPECT_EQ(parsed.lastAccess, test::FileTimeAt(2007, 1, 1, 0, 0, 0));
  EXPECT_EQ(parsed.creation, test::FileTimeAt(2000, 2, 29, 12, 0, 0));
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
