#include "schedule/schedule_launch.h"

#include <tuple>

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

}  // namespace uvo
