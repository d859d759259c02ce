// What start-up decides a run from: the program's folder and its schedule
// profile, the clock as the profile writes it ("hour:minute", weekday numbers
// with Sunday 7), the schedule read key by key, and the name of a scheduled
// backup file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace uvo {

inline constexpr std::string_view kScheduleProfileName = "Schedulelog.ini";
inline constexpr std::string_view kScheduleSectionName = "Schbackfile";
// The day keys in the order start-up reads them.
inline constexpr std::array<std::string_view, 7> kScheduleDayKeys = {"SUN", "MON", "TUES", "WED",
                                                                     "THURS", "FRI", "SAT"};

// The text before the last backslash of the program's module file name: empty
// for a program in the root folder.
std::u16string GetProgramFolder();

// The program's folder, a backslash and "Schedulelog.ini".
std::u16string MakeScheduleProfilePath();

// "hour:minute" in decimal without leading zeros: 9:5 at 09:05.
std::string CurrentTimeText(const ce::SystemTime& now);

// Monday 1 to Saturday 6, Sunday 7.
std::int32_t WeekdayNumber(const ce::SystemTime& now);

// year_month_day.exe in decimal without leading zeros: 2007_1_3.exe.
std::u16string ScheduledFileName(const ce::SystemTime& today);

// The schedule as start-up reads it: a missing profile, section or key reads as
// the empty text or 0.
struct ScheduleKeys {
  std::u16string time;             // "Time"
  std::array<std::int32_t, 7> days{};  // in kScheduleDayKeys order
};
ScheduleKeys ReadScheduleKeys(std::u16string_view profilePath);

// "Path" of the profile: the folder of scheduled backups.
std::u16string ReadScheduleFolder(std::u16string_view profilePath);

// Which run the clock makes of this launch.
enum class ScheduleMatch {
  kNone,              // "Time" is not the current time
  kScheduledDay,      // "Time" matches and a day value is today's number
  kUnscheduledDay,    // "Time" matches, no day value does
};
ScheduleMatch MatchSchedule(const ScheduleKeys& keys, const ce::SystemTime& now);

}  // namespace uvo
