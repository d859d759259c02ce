// What the schedule pages collect on their way to the summary: the ticked
// weekdays and options, the time from the picker and the backup folder. All
// program-wide, as the pages hand them on to each other.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/types.h"

namespace uvo {

// A ticked weekday holds its number (Monday 1 to Saturday 6, Sunday 7: the
// numbers start-up compares with today), an unticked one 0.
struct ScheduleSettingsRecord {
  std::int32_t sun = 0;
  std::int32_t mon = 0;
  std::int32_t tues = 0;
  std::int32_t wed = 0;
  std::int32_t thurs = 0;
  std::int32_t fri = 0;
  std::int32_t sat = 0;
  std::int32_t reset = 0;  // 1: reset the device after a scheduled backup
  std::int32_t off = 0;    // 2: "Turn off device after reboot" was ticked
  bool enabled = false;    // "Enable scheduled backup" is ticked
};

extern ScheduleSettingsRecord ScheduleSettings;
extern ce::SystemTime ScheduleTime;   // the picker's date and time when the schedule page was left
extern std::u16string ScheduleFolder;  // the folder chosen on the folder page

}  // namespace uvo
