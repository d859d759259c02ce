// The schedule profile Schedulelog.ini: section "Schbackfile" with the backup
// folder ("Path"), the day the schedule was saved ("Filename"), the time of day
// ("Time", compared by start-up as text with the clock's "hour:minute"), one key
// per ticked weekday, "Reset" and "Off". Also the check that a folder survives
// the trip through the 8-bit profile unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"
#include "schedule/schedule_settings.h"

namespace uvo {

inline constexpr std::string_view kScheduleSection = "Schbackfile";

// The weekdays in the order the profile and the summary list them.
struct ScheduleDay {
  std::string_view key;
  std::int32_t ScheduleSettingsRecord::*field;
  std::int32_t number;  // the field's value when the day is ticked
};
inline constexpr std::array<ScheduleDay, 7> kScheduleDays = {{
    {"SUN", &ScheduleSettingsRecord::sun, 7},
    {"MON", &ScheduleSettingsRecord::mon, 1},
    {"TUES", &ScheduleSettingsRecord::tues, 2},
    {"WED", &ScheduleSettingsRecord::wed, 3},
    {"THURS", &ScheduleSettingsRecord::thurs, 4},
    {"FRI", &ScheduleSettingsRecord::fri, 5},
    {"SAT", &ScheduleSettingsRecord::sat, 6},
}};

// year_month_day.exe, decimal without leading zeros: 2007_3_5.exe.
std::string DatedFileName(const ce::SystemTime& date);

// hour:minute, decimal without leading zeros: 9:5 for 09:05.
std::string ScheduleTimeOfDay(const ce::SystemTime& time);

// The longest folder whose "Path=" line the profile reads back whole.
inline constexpr std::size_t kMaxScheduleFolder = 160;

enum class FolderFault {
  None,
  TooLong,        // longer than kMaxScheduleFolder
  Unstorable,     // a character the 8-bit profile cannot hold or read back as written
};

// Whether folder, written as the profile's "Path", reads back unchanged. The
// profile keeps one byte per character, reads at most 165 characters a line,
// drops spaces at the ends of a value and joins a value ending in '+' with the
// next line; control characters cannot be part of a device path at all.
FolderFault CheckScheduleFolder(std::u16string_view folder);

// Whether the file at a schedule profile's path holds a schedule.
enum class ScheduleProfileState {
  kAbsent,      // no such file: no schedule is set
  kReadable,
  kUnreadable,  // a file that cannot be taken for the schedule it was meant to hold
};

// Reads the profile at path as start-up and the scheduled run would, and more
// strictly: it is readable when every line reads back as written (at most
// kProfileLineLimit characters, no control character but a tab or a line
// ending), its "Schbackfile" section holds entries only, "Time" is an hour and
// minute as the clock writes them, "Path" is there, and each weekday key and
// "Reset" that is there holds a decimal number. A file that cannot be opened
// or read is unreadable.
ScheduleProfileState CheckScheduleProfile(std::u16string_view path);

// Replaces the profile at path with the schedule: deletes it, then writes Path,
// Filename (from savedOn), Time, the ticked days from SUN to SAT, Reset (when
// settings.reset is 1) and Off (when settings.off is 2). Each key goes directly
// under the section's header, so they stand in the file in the reverse order.
// False when the old profile could not be deleted or a key could not be
// written; the partly written profile is deleted then, so that start-up never
// finds a schedule that lacks its days.
bool WriteScheduleProfile(std::u16string_view path, const ScheduleSettingsRecord& settings,
                          const ce::SystemTime& time, std::u16string_view folder, const ce::SystemTime& savedOn);

}  // namespace uvo
