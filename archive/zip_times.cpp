#include "archive/zip_times.h"

#include <algorithm>

namespace uvo {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01
constexpr std::uint16_t kUtTag = 0x5455;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::int64_t SecondsSince1970(const ce::FileTime& time) {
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
  std::int64_t seconds = SecondsSince1970(time);
  const std::int64_t lowest = DaysFromCivil(1980, 1, 1) * 86400;
  const std::int64_t highest = DaysFromCivil(2107, 12, 31) * 86400 + 86399;
  seconds = std::clamp(seconds, lowest, highest);
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  const auto hour = static_cast<std::uint32_t>(rest / 3600), minute = static_cast<std::uint32_t>(rest / 60 % 60),
             second = static_cast<std::uint32_t>(rest % 60);
  return (static_cast<std::uint32_t>(y - 1980) << 25) | (m << 21) | (d << 16) | (hour << 11) | (minute << 5) |
         (second / 2);
}

ce::FileTime FileTimeFromDosTime(std::uint32_t dosTime) {
  const unsigned year = 1980 + (dosTime >> 25), month = std::clamp((dosTime >> 21) & 15u, 1u, 12u),
                 day = std::max((dosTime >> 16) & 31u, 1u);
  const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + ((dosTime >> 11) & 31) * 3600 +
                               ((dosTime >> 5) & 63) * 60 + (dosTime & 31) * 2;
  return FileTimeFromUnixTime(seconds);
}

std::int32_t UnixTimeFromFileTime(const ce::FileTime& time) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(SecondsSince1970(time), INT32_MIN, INT32_MAX));
}

ce::FileTime FileTimeFromUnixTime(std::int64_t seconds) {
  const std::int64_t since1601 = std::max<std::int64_t>(seconds + kUnixEpochSeconds, 0);
  return ce::FileTime::FromTicks(static_cast<std::uint64_t>(since1601) * kTicksPerSecond);
}

UtField MakeUtField(const ce::FileTime& lastWrite, const ce::FileTime& lastAccess, const ce::FileTime& creation,
                    bool local) {
  UtField field;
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
    if (size > extra.size() - 4) break;
    std::span<const std::byte> data = extra.subspan(4, size);
    if (tag == kUtTag && !data.empty()) {
      const std::uint32_t flags = std::to_integer<std::uint32_t>(data[0]);
      std::size_t at = 1;
      std::optional<ce::FileTime>* slots[] = {&times.lastWrite, &times.lastAccess, &times.creation};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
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
