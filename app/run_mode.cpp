/*
 * Finds the schedule profile beside the program and decides whether a given clock time makes this
 * launch a scheduled one. The module file name gives the folder, the folder gives the profile
 * path, and each key is then looked up separately and turned into text or a number. MatchSchedule
 * works only on values already read, so a caller can compare one reading with the same time it
 * uses for the rest of the launch.
 */
#include "app/run_mode.h"

#include <algorithm>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "profile/profile_file.h"
#include "profile/profile_text.h"
#include "schedule/schedule_profile.h"
#include "shared/program_state.h"

namespace uvo {
namespace {

// One key into a freshly emptied buffer, so that a failed lookup reads as "".
ProfileBuffer ReadKey(std::u16string_view profilePath, std::string_view key) {
  ProfileBuffer value{};
  ReadProfileString(profilePath, kScheduleSection, key, value);
  return value;
}

std::u16string Wide(const ProfileBuffer& narrow) {
  // The text ends at the first zero of either buffer, so the unused space behind a short value is
  // not carried along.
  std::array<char16_t, kMaxPath> wide{};
  NarrowToWide(std::string_view(narrow.data()), wide);
  return std::u16string(wide.data());
}

}  // namespace

std::u16string GetProgramFolder() {
  std::u16string module = ce::GetModuleFileName().substr(0, kMaxPath);
  std::size_t slash = module.find_last_of(u'\\');
  // A name without a backslash also gives the empty text, so callers can't tell it from the root
  // folder.
  return slash == std::u16string::npos ? std::u16string() : module.substr(0, slash);
}

std::u16string MakeScheduleProfilePath() {
  std::string_view name = kScheduleProfileName;
  return GetProgramFolder() + u"\\" + std::u16string(name.begin(), name.end());
}

// The clock counts Sunday as 0. Moving it to 7 keeps a missing day key, which reads as 0, from
// matching today.
std::int32_t WeekdayNumber(const ce::SystemTime& now) { return now.dayOfWeek == 0 ? 7 : now.dayOfWeek; }

ScheduleKeys ReadScheduleKeys(std::u16string_view profilePath) {
  ScheduleKeys keys;
  keys.time = Wide(ReadKey(profilePath, "Time"));
  for (std::size_t i = 0; i < kScheduleDays.size(); ++i) {
    keys.days[i] = ProfileToInt(ReadKey(profilePath, kScheduleDays[i].key).data());
  }
  return keys;
}

std::u16string ReadScheduleFolder(std::u16string_view profilePath) { return Wide(ReadKey(profilePath, "Path")); }

ScheduleMatch MatchSchedule(const ScheduleKeys& keys, const ce::SystemTime& now) {
  if (keys.time != ce::FromUtf8(ScheduleTimeOfDay(now))) return ScheduleMatch::kNone;
  const std::int32_t today = WeekdayNumber(now);
  return std::find(keys.days.begin(), keys.days.end(), today) != keys.days.end() ? ScheduleMatch::kScheduledDay
                                                                                 : ScheduleMatch::kUnscheduledDay;
}

}  // namespace uvo
