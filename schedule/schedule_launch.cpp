#include "schedule/schedule_launch.h"

#include <tuple>

#include "platform/kernel/files.h"
#include "platform/notify/run_app_at_time.h"
#include "schedule/calendar_date.h"

namespace uvo {

ce::SystemTime NextScheduledLaunch(const ce::SystemTime& now, const ce::SystemTime& time) {
  ce::SystemTime launch = now;
  launch.hour = time.hour;
  launch.minute = time.minute;
  launch.second = 0;
  launch.milliseconds = 0;
  auto timeOfDay = [](const ce::SystemTime& t) { return std::tie(t.hour, t.minute, t.second, t.milliseconds); };
  if (timeOfDay(launch) > timeOfDay(now)) return launch;
  CalendarDate date{now.day + 1, now.month, now.year};
  RollOverDay(date);
  launch.day = static_cast<std::uint16_t>(date.day);
  launch.month = static_cast<std::uint16_t>(date.month);
  launch.year = static_cast<std::uint16_t>(date.year);
  launch.dayOfWeek = static_cast<std::uint16_t>((now.dayOfWeek + 1) % 7);
  return launch;
}

ce::SystemTime NextDayLaunch(const ce::SystemTime& now) {
  CalendarDate date{now.day + 1, now.month, now.year};
  RollOverDay(date);
  ce::SystemTime next = now;
  next.day = static_cast<std::uint16_t>(date.day);
  next.month = static_cast<std::uint16_t>(date.month);
  next.year = static_cast<std::uint16_t>(date.year);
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
