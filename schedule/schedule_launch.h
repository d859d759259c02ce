// When the schedule pages register the program's first scheduled launch.
#pragma once

#include "platform/kernel/types.h"

namespace uvo {

// The next moment after now at which the clock shows time's time of day: today
// when that is still ahead, otherwise tomorrow (the date carried into the next
// month or year, the weekday stepped on). time's date is not used: the picker
// keeps the day its page was opened, which may already be over.
ce::SystemTime NextScheduledLaunch(const ce::SystemTime& now, const ce::SystemTime& time);

}  // namespace uvo
