/*
 * Writes a schedule to its profile and judges whether an existing profile can be relied on.
 * Writing clears the old file first, then adds the keys one by one and removes the file again if
 * one fails. Checking goes from the outside in: the file's attributes, then its raw bytes, then
 * the values read through the profile functions. Both sides share the section name, the weekday
 * table and the time format, so a change to one of these affects what is written and what is
 * accepted.
 */
#include "schedule/schedule_profile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>

#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "profile/profile_file.h"
#include "profile/profile_text.h"

namespace uvo {

std::string DatedFileName(const ce::SystemTime& date) {
  return std::to_string(date.year) + "_" + std::to_string(date.month) + "_" + std::to_string(date.day) + ".exe";
}

// IsClockTime compares against this text as well, so another format here would make profiles
// already saved unreadable.
std::string ScheduleTimeOfDay(const ce::SystemTime& time) {
  return std::to_string(time.hour) + ":" + std::to_string(time.minute);
}

FolderFault CheckScheduleFolder(std::u16string_view folder) {
  if (folder.size() > kMaxScheduleFolder) return FolderFault::TooLong;
  for (char16_t c : folder)
    if (c < u' ' || c > 0xFF) return FolderFault::Unstorable;
  // An empty folder passes; testing for it first keeps front and back from being called on an
  // empty view.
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
  // One byte more than the text, for the terminating NUL. The resize below cuts the string at that
  // NUL, so that it does not become part of the value.
  std::string narrowFolder(folder.size() + 1, '\0');
  WideToNarrow(folder, narrowFolder);
  narrowFolder.resize(std::strlen(narrowFolder.c_str()));
  if (!WriteKey(path, "Path", narrowFolder) || !WriteKey(path, "Filename", DatedFileName(savedOn)) ||
      !WriteKey(path, "Time", ScheduleTimeOfDay(time)))
    return false;
  // The value written is the table's number, not the field's content: any non-zero fri gives
  // FRI=5. A day that is not ticked gets no key at all.
  for (const ScheduleDay& day : kScheduleDays)
    if (settings.*day.field != 0 && !WriteKey(path, day.key, std::to_string(day.number))) return false;
  if (settings.reset == 1 && !WriteKey(path, "Reset", "1")) return false;
  if (settings.off == 2 && !WriteKey(path, "Off", "2")) return false;
  return true;
}

// Every line of the file reads back as written: no line is split for its
// length, and no byte ends or breaks a line but the line feed (and a carriage
// return before it); no other control character belongs in a schedule either.
bool HoldsProfileLines(std::u16string_view path) {
  // Binary mode, so that the bytes are checked as they stand in the file, without line ending
  // translation.
  ce::ScopedStream in(ce::OpenStream(path, "rb"));
  if (!in) return false;
  std::array<std::byte, 4096> chunk;
  // Kept across chunks, so that a line running over a 4096-byte boundary is still counted whole.
  std::size_t lineLength = 0;
  while (std::size_t read = ce::ReadStream(in.get(), chunk)) {
    for (std::byte b : std::span(chunk).first(read)) {
      // Unsigned, because a byte such as 0xE9 could be negative as a plain char and pass for a
      // control character.
      const auto c = static_cast<unsigned char>(b);
      if (c == '\n') {
        lineLength = 0;
      } else if (c == '\r') {
        continue;
      } else if ((c < ' ' && c != '\t') || ++lineLength > kProfileLineLimit) {
        return false;
      }
    }
  }
  // A read of 0 bytes ends the loop both at the end of the file and on an error; only the end
  // counts as success.
  return !ce::StreamHasError(in.get());
}

bool IsDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Hour or minute: a decimal number up to limit.
bool ReadTimeField(std::string_view text, int limit, std::uint16_t& field) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "5x" is caught by comparing end.
  // It accepts a minus sign, hence the test for negative values. The field is set only on success.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > limit) return false;
  field = static_cast<std::uint16_t>(value);
  return true;
}

// "hour:minute" exactly as ScheduleTimeOfDay writes a time of the clock.
bool IsClockTime(std::string_view text) {
  const std::size_t colon = text.find(':');
  ce::SystemTime time{};
  // Writing the parsed time back catches leading zeros: "09:05" parses as 9 and 5 but is written
  // as "9:5", which differs.
  return colon != std::string_view::npos && ReadTimeField(text.substr(0, colon), 23, time.hour) &&
         ReadTimeField(text.substr(colon + 1), 59, time.minute) && ScheduleTimeOfDay(time) == text;
}

bool HoldsSchedule(std::u16string_view path) {
  // A listing reads the whole section: every line of it must be an entry.
  std::array<ProfileBuffer, 1> anyKey;
  if (ListProfileKeys(path, kScheduleSection, anyKey) < 0) return false;
  ProfileBuffer value{};
  // Each call reuses value, so a key's content must be tested before the next key is looked up.
  auto found = [&](std::string_view key) {
    return ReadProfileString(path, kScheduleSection, key, value) == kProfileOk;
  };
  if (!found("Path") || !found("Time") || !IsClockTime(value.data())) return false;
  if (found("Reset") && !IsDecimal(value.data())) return false;
  // A missing weekday key is accepted; only one that is there with something other than digits
  // fails.
  return std::none_of(kScheduleDays.begin(), kScheduleDays.end(),
                      [&](const ScheduleDay& day) { return found(day.key) && !IsDecimal(value.data()); });
}

}  // namespace

ScheduleProfileState CheckScheduleProfile(std::u16string_view path) {
  const std::uint32_t attributes = ce::GetFileAttributes(path);
  if (attributes == ce::INVALID_FILE_ATTRIBUTES) return ScheduleProfileState::kAbsent;
  if ((attributes & ce::FILE_ATTRIBUTE_DIRECTORY) != 0 || !HoldsProfileLines(path) || !HoldsSchedule(path))
    return ScheduleProfileState::kUnreadable;
  return ScheduleProfileState::kReadable;
}

bool WriteScheduleProfile(std::u16string_view path, const ScheduleSettingsRecord& settings,
                          const ce::SystemTime& time, std::u16string_view folder, const ce::SystemTime& savedOn) {
  // The result is not tested, as deleting also fails when there was no file; the attributes tell
  // whether the path is free.
  ce::DeleteFile(path);
  // Keys written into a profile that is still there would mix the old schedule with the new.
  if (ce::GetFileAttributes(path) != ce::INVALID_FILE_ATTRIBUTES) return false;
  if (WriteKeys(path, settings, time, folder, savedOn)) return true;
  ce::DeleteFile(path);
  return false;
}

}  // namespace uvo
