// When the schedule pages register the program's first scheduled launch.
#pragma once

#include "platform/kernel/types.h"

namespace uvo {

// The next start of time's minute (hour and minute, seconds 0) after now: today
// when it is still ahead, otherwise tomorrow (the date carried into the next
// month or year, the weekday stepped on). A launch at the start of the minute
// leaves start-up the whole minute to match "Time". time's date is not used:
// the picker keeps the day its page was opened, which may already be over.
ce::SystemTime NextScheduledLaunch(const ce::SystemTime& now, const ce::SystemTime& time);

}  // namespace uvo
