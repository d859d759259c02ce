#include "schedule/schedule_profile.h"

#include <cstring>

#include "platform/kernel/files.h"
#include "profile/profile_file.h"
#include "profile/profile_text.h"

namespace uvo {

std::string DatedFileName(const ce::SystemTime& date) {
  return std::to_string(date.year) + "_" + std::to_string(date.month) + "_" + std::to_string(date.day) + ".exe";
}

std::string ScheduleTimeOfDay(const ce::SystemTime& time) {
  return std::to_string(time.hour) + ":" + std::to_string(time.minute);
}

FolderFault CheckScheduleFolder(std::u16string_view folder) {
  if (folder.size() > kMaxScheduleFolder) return FolderFault::TooLong;
  for (char16_t c : folder)
    if (c < u' ' || c > 0xFF) return FolderFault::Unstorable;
  if (!folder.empty() && (folder.front() == u' ' || folder.back() == u' ' || folder.back() == u'+'))
    return FolderFault::Unstorable;
  return FolderFault::None;
}

namespace {

bool WriteKey(std::u16string_view path, std::string_view key, std::string_view value) {
  return WriteProfileString(path, kScheduleSection, key, value) == kProfileOk;
}

bool WriteKeys(std::u16string_view path, const ScheduleSettingsRecord& settings, const ce::SystemTime& time,
               std::u16string_view folder, const ce::SystemTime& savedOn) {
  std::string narrowFolder(folder.size() + 1, '\0');
  WideToNarrow(folder, narrowFolder);
  narrowFolder.resize(std::strlen(narrowFolder.c_str()));
  if (!WriteKey(path, "Path", narrowFolder) || !WriteKey(path, "Filename", DatedFileName(savedOn)) ||
      !WriteKey(path, "Time", ScheduleTimeOfDay(time)))
    return false;
  for (const ScheduleDay& day : kScheduleDays)
    if (settings.*day.field != 0 && !WriteKey(path, day.key, std::to_string(day.number))) return false;
  if (settings.reset == 1 && !WriteKey(path, "Reset", "1")) return false;
  if (settings.off == 2 && !WriteKey(path, "Off", "2")) return false;
  return true;
}

}  // namespace

bool WriteScheduleProfile(std::u16string_view path, const ScheduleSettingsRecord& settings,
                          const ce::SystemTime& time, std::u16string_view folder, const ce::SystemTime& savedOn) {
  ce::DeleteFile(path);
  // Keys written into a profile that is still there would mix the old schedule with the new.
  if (ce::GetFileAttributes(path) != ce::INVALID_FILE_ATTRIBUTES) return false;
  if (WriteKeys(path, settings, time, folder, savedOn)) return true;
  ce::DeleteFile(path);
  return false;
}

}  // namespace uvo
