// When the program's scheduled launches are registered: the first one, by the
// schedule pages, and each following day's, by a launch at the scheduled minute.
#pragma once

#include "platform/kernel/types.h"

namespace uvo {

// The next start of time's minute (hour and minute, seconds 0) after now: today
// when it is still ahead, otherwise tomorrow (the date carried into the next
// month or year, the weekday stepped on). A launch at the start of the minute
// leaves start-up the whole minute to match "Time". time's date is not used:
// the picker keeps the day its page was opened, which may already be over.
ce::SystemTime NextScheduledLaunch(const ce::SystemTime& now, const ce::SystemTime& time);

// Tomorrow at now's hour and minute (seconds 0): the day and weekday step by
// one (the weekday is not wrapped) and RollOverDay carries the day into the
// next month or year. On the minute, so that the seconds a launch takes to
// start do not carry the next one, day by day, out of the scheduled minute.
ce::SystemTime NextDayLaunch(const ce::SystemTime& now);

// Registers the running program for NextDayLaunch(now).
void RegisterNextDayLaunch(const ce::SystemTime& now);

}  // namespace uvo
