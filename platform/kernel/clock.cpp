/*
 * Converts between calendar dates and 100-nanosecond ticks since 1 January 1601, and reads and
 * moves the device clock. Both conversions go through a count of days, which two helpers exchange
 * for year, month and day in years that start in March. Reads of the clock apply the saved offset
 * to the host's time, and both setters only work out a new offset for SaveOffset to write.
 */
#include "platform/kernel/clock_host.h"

#include <time.h>

#include <string>

#include "platform/kernel/device_image.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/last_error.h"

namespace ce {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Days since 1 January 1970 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count with the year before, which makes a leap day the last day of its
  // year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March as 0, and (153 * month + 2) / 5 gives the days before each: 0 for
  // March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970, era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections keep the last day of a cycle in its own year: day 146096 gives (146096 - 100 +
  // 4 - 1) / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}



}  // namespace

bool SystemTimeToFileTime(const SystemTime& t, FileTime* out) {
  // The month is tested before DaysInMonth uses it as an index, and no year before 1601 passes, so
  // the day count below cannot be negative. dayOfWeek is not looked at.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.milliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto days = static_cast<std::uint64_t>(DaysFromCivil(t.year, t.month, t.day) + kDaysFrom1601To1970);
  const std::uint64_t seconds = std::uint64_t{t.hour} * 3600 + t.minute * 60u + t.second;
  *out = FileTime::FromTicks(days * kTicksPerDay + seconds * kTicksPerSecond + t.milliseconds * 10'000ull);
  return true;
}

bool FileTimeToSystemTime(const FileTime& time, SystemTime* out) {
  const std::uint64_t ticks = time.Ticks();
  // Values from 2^63 up are refused; the largest one accepted falls in the year 30828, which fits
  // the 16-bit field.
  if (ticks >> 63) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto days = static_cast<std::int64_t>(ticks / kTicksPerDay);
  const std::uint64_t rest = ticks % kTicksPerDay;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days - kDaysFrom1601To1970, &y, &m, &d);
  out->year = static_cast<std::uint16_t>(y);
  out->month = static_cast<std::uint16_t>(m);
  out->day = static_cast<std::uint16_t>(d);
  out->dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1 January 1601 was a Monday
  out->hour = static_cast<std::uint16_t>(rest / (3600 * kTicksPerSecond));
  out->minute = static_cast<std::uint16_t>(rest / (60 * kTicksPerSecond) % 60);
  out->second = static_cast<std::uint16_t>(rest / kTicksPerSecond % 60);
  out->milliseconds = static_cast<std::uint16_t>(rest / 10'000 % 1000);
  return true;
}

FileTime GetCurrentFileTime() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return host::DeviceTimeOf(now);
}

SystemTime GetLocalTime() {
  SystemTime t;
  FileTimeToSystemTime(GetCurrentFileTime(), &t);
  return t;
}

std::uint32_t GetTickCount() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast to 32 bits makes the count wrap to 0 after about 49.7 days of the monotonic clock.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000);
}

}  // namespace ce

namespace ce::host {

namespace {
bool SaveOffset(std::int64_t offset) {
  DeviceConfig config = CurrentConfig();
  config.clockOffsetSeconds = offset;
  std::string error;
  if (SaveConfig(config, &error)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}
}  // namespace

bool SetDeviceClock(const SystemTime& now) {
  if (!IsDeviceAttached()) return false;
  FileTime target;
  if (!SystemTimeToFileTime(now, &target)) return false;
  // The offset that makes the host's time of this moment read as target.
  struct timespec hostNow {};
  ::clock_gettime(CLOCK_REALTIME, &hostNow);
  const struct timespec hostTarget = HostTimeOf(target);  // target less the current offset
  // The current offset is added back because HostTimeOf took it off. With offset 100, host time
  // 1000 and target 1500, hostTarget is 1400 and the new offset 100 + 400 = 500. Fractions of a
  // second are dropped.
  return SaveOffset(CurrentConfig().clockOffsetSeconds + (hostTarget.tv_sec - hostNow.tv_sec));
}

bool AdvanceDeviceClock(std::int64_t seconds) {
  if (!IsDeviceAttached()) return false;
  std::int64_t offset = 0;
  // Signed overflow is undefined in C++, so the sum is checked as it is made.
  if (__builtin_add_overflow(CurrentConfig().clockOffsetSeconds, seconds, &offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return SaveOffset(offset);
}

}  // namespace ce::host
