/*
 * Works out when the program should next start by itself and registers the following day's start
 * with the system. Both calculations copy now, adjust the time of day and share NextDate for the
 * date, which leaves each of them to set the weekday.
 */
#include "schedule/schedule_launch.h"

#include <tuple>

#include "platform/kernel/files.h"
#include "platform/notify/run_app_at_time.h"
#include "schedule/calendar_date.h"

namespace uvo {

namespace {

// time with the next day's date: RollOverDay carries the day into the next
// month or year. The weekday is left to the caller.
ce::SystemTime NextDate(ce::SystemTime time) {
  // The day may lie past the month's end here: 31 December gives day 32, which RollOverDay turns
  // into 1 January.
  CalendarDate date{time.day + 1, time.month, time.year};
  RollOverDay(date);
  time.day = static_cast<std::uint16_t>(date.day);
  time.month = static_cast<std::uint16_t>(date.month);
  time.year = static_cast<std::uint16_t>(date.year);
  return time;
}

}  // namespace

ce::SystemTime NextScheduledLaunch(const ce::SystemTime& now, const ce::SystemTime& time) {
  ce::SystemTime launch = now;
  launch.hour = time.hour;
  launch.minute = time.minute;
  launch.second = 0;
  launch.milliseconds = 0;
  auto timeOfDay = [](const ce::SystemTime& t) { return std::tie(t.hour, t.minute, t.second, t.milliseconds); };
  // Strictly later: at exactly 8:30:00.000 a pick of 8:30 goes to tomorrow.
  if (timeOfDay(launch) > timeOfDay(now)) return launch;
  launch = NextDate(launch);
  // Saturday is 6, so (6 + 1) % 7 gives 0, Sunday.
  launch.dayOfWeek = static_cast<std::uint16_t>((now.dayOfWeek + 1) % 7);
  return launch;
}

ce::SystemTime NextDayLaunch(const ce::SystemTime& now) {
  ce::SystemTime next = NextDate(now);
  next.dayOfWeek = static_cast<std::uint16_t>(now.dayOfWeek + 1);
  next.second = 0;
  next.milliseconds = 0;
  return next;
}

void RegisterNextDayLaunch(const ce::SystemTime& now) {
  const ce::SystemTime next = NextDayLaunch(now);
  ce::RunAppAtTime(ce::GetModuleFileName(), &next);
}

}  // namespace uvo
