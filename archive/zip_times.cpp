/*
 * Converts device file times, counted in 100-nanosecond ticks from 1601, to and from the two time
 * forms of a ZIP entry, and packs and unpacks the "UT" field. DayStart serves both DOS directions:
 * it sets the clamping limits one way and rebuilds the date the other. The Unix conversions share
 * one epoch offset, and MakeUtField and ParseUtTimes are built on them. No state is kept between
 * calls.
 */
#include "archive/zip_times.h"

#include <algorithm>

#include "platform/kernel/clock.h"

namespace uvo {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01
constexpr std::uint16_t kUtTag = 0x5455;

// The file time of midnight starting the given day; a day past the end of its
// month carries into the next month, as DOS dates written by other tools may ask.
ce::FileTime DayStart(unsigned year, unsigned month, unsigned day) {
  ce::SystemTime first;
  first.year = static_cast<std::uint16_t>(year);
  first.month = static_cast<std::uint16_t>(month);
  first.day = 1;
  ce::FileTime t;
  ce::SystemTimeToFileTime(first, &t);
  // Only the first of the month goes through the calendar call, so the day may be too large: 31
  // February 2006 is 1 February plus 30 days, 3 March.
  return ce::FileTime::FromTicks(t.Ticks() + (day - 1) * 86400 * kTicksPerSecond);
}

std::int64_t SecondsSince1970(const ce::FileTime& time) {
  // Dividing before subtracting rounds down before 1970 too: half a second before the epoch gives
  // -1, not 0.
  return static_cast<std::int64_t>(time.Ticks() / kTicksPerSecond) - kUnixEpochSeconds;
}

void Put32(std::byte* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>(v >> (8 * i));
}
std::uint32_t Get(std::span<const std::byte> at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(at[i]);
  return v;
}

}  // namespace

std::uint32_t DosTimeFromFileTime(const ce::FileTime& time) {
  const std::uint64_t lowest = DayStart(1980, 1, 1).Ticks();
  // The last second of 2107, as year - 1980 must fit seven bits (at most 127).
  const std::uint64_t highest = DayStart(2108, 1, 1).Ticks() - kTicksPerSecond;
  ce::SystemTime t;
  ce::FileTimeToSystemTime(ce::FileTime::FromTicks(std::clamp(time.Ticks(), lowest, highest)), &t);
  return (static_cast<std::uint32_t>(t.year - 1980) << 25) | (std::uint32_t{t.month} << 21) |
         (std::uint32_t{t.day} << 16) | (std::uint32_t{t.hour} << 11) | (std::uint32_t{t.minute} << 5) |
         (t.second / 2u);
}

ce::FileTime FileTimeFromDosTime(std::uint32_t dosTime) {
  // Month and day can be 0 and month up to 15 in the raw bits, so both are forced into range
  // before DayStart.
  const unsigned year = 1980 + (dosTime >> 25), month = std::clamp((dosTime >> 21) & 15u, 1u, 12u),
                 day = std::max((dosTime >> 16) & 31u, 1u);
  const std::uint64_t seconds = ((dosTime >> 11) & 31) * 3600 + ((dosTime >> 5) & 63) * 60 + (dosTime & 31) * 2;
  return ce::FileTime::FromTicks(DayStart(year, month, day).Ticks() + seconds * kTicksPerSecond);
}

std::int32_t UnixTimeFromFileTime(const ce::FileTime& time) {
  // Clamped before narrowing, so that a time past January 2038 stays at INT32_MAX instead of
  // turning negative.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(SecondsSince1970(time), INT32_MIN, INT32_MAX));
}

ce::FileTime FileTimeFromUnixTime(std::int64_t seconds) {
  // Ticks are unsigned, so seconds before 1601 become tick 0.
  const std::int64_t since1601 = std::max<std::int64_t>(seconds + kUnixEpochSeconds, 0);
  return ce::FileTime::FromTicks(static_cast<std::uint64_t>(since1601) * kTicksPerSecond);
}

UtField MakeUtField(const ce::FileTime& lastWrite, const ce::FileTime& lastAccess, const ce::FileTime& creation,
                    bool local) {
  UtField field;
  // One flag byte plus three or one 4-byte times.
  const std::uint16_t dataSize = local ? 13 : 5;
  field.bytes[0] = static_cast<std::byte>(kUtTag & 0xff);
  field.bytes[1] = static_cast<std::byte>(kUtTag >> 8);
  field.bytes[2] = static_cast<std::byte>(dataSize);
  field.bytes[3] = std::byte{0};
  field.bytes[4] = std::byte{7};  // last-write, last-access and creation present
  Put32(&field.bytes[5], static_cast<std::uint32_t>(UnixTimeFromFileTime(lastWrite)));
  if (local) {
    Put32(&field.bytes[9], static_cast<std::uint32_t>(UnixTimeFromFileTime(lastAccess)));
    Put32(&field.bytes[13], static_cast<std::uint32_t>(UnixTimeFromFileTime(creation)));
  }
  field.size = 4u + dataSize;
  return field;
}

UtTimes ParseUtTimes(std::span<const std::byte> extra) {
  UtTimes times;
  while (extra.size() >= 4) {
    const std::uint32_t tag = Get(extra, 2), size = Get(extra.subspan(2), 2);
    // The loop condition keeps this subtraction from wrapping.
    if (size > extra.size() - 4) break;
    std::span<const std::byte> data = extra.subspan(4, size);
    if (tag == kUtTag && !data.empty()) {
      const std::uint32_t flags = std::to_integer<std::uint32_t>(data[0]);
      std::size_t at = 1;
      std::optional<ce::FileTime>* slots[] = {&times.lastWrite, &times.lastAccess, &times.creation};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        // Times are packed in flag order without gaps. With 5 data bytes and flags 7, the first
        // ends at 5 and the second would need 9, so it stays empty.
        if (at + 4 > data.size()) break;
        *slots[bit] = FileTimeFromUnixTime(static_cast<std::int32_t>(Get(data.subspan(at), 4)));
        at += 4;
      }
      return times;
    }
    extra = extra.subspan(4 + size);
  }
  return times;
}

}  // namespace uvo
