/*
 * Gives the schedule pages' shared variables their one definition and storage.
 */
#include "schedule/schedule_settings.h"

namespace uvo {

ScheduleSettingsRecord ScheduleSettings;
ce::SystemTime ScheduleTime;
std::u16string ScheduleFolder;

}  // namespace uvo
