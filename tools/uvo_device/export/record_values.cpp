/*
 * Reads typed values out of a record's properties and turns values and times into the text the
 * writers put in their files. The typed readers pass FindValue's pointer on to std::get_if, which
 * gives null for a null pointer, so a missing tag and a value of another type both end as nothing.
 * The functions keep no state, so they can be called in any order.
 */
#include "tools/uvo_device/export/record_values.h"

#include <algorithm>
#include <cstdio>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/device_records.h"

namespace uvotool {

// The whole 32-bit tag must match, and the first match wins if a tag occurs twice. The pointer
// leads into the caller's records, so it is valid only as long as they are.
const ce::PropertyData* FindValue(RecordProps props, std::uint32_t tag) {
  const auto found = std::ranges::find(props, tag, &ce::CEPROPVAL::propid);
  return found == props.end() ? nullptr : &found->val;
}

std::optional<std::string> TextValue(RecordProps props, std::uint32_t tag) {
  const auto* text = std::get_if<std::u16string>(FindValue(props, tag));
  if (text == nullptr) return std::nullopt;
  // Without a NUL, find gives npos and substr takes the whole text.
  std::string utf8 = ce::ToUtf8(std::u16string_view(*text).substr(0, text->find(u'\0')));
  if (utf8.empty()) return std::nullopt;
  return utf8;
}

std::optional<ce::SystemTime> TimeValue(RecordProps props, std::uint32_t tag) {
  const auto* time = std::get_if<ce::FileTime>(FindValue(props, tag));
  ce::SystemTime broken;
  if (time == nullptr || !ce::FileTimeToSystemTime(*time, &broken)) return std::nullopt;
  return broken;
}

std::optional<std::int64_t> NumberValue(RecordProps props, std::uint32_t tag) {
  const ce::PropertyData* value = FindValue(props, tag);
  if (value == nullptr) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(v)>;
        // bool is an integral type too, so it is shut out by name; otherwise a flag would read as
        // 0 or 1.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return static_cast<std::int64_t>(v);
        return std::nullopt;
      },
      *value);
}

std::optional<bool> FlagValue(RecordProps props, std::uint32_t tag) {
  const auto* flag = std::get_if<bool>(FindValue(props, tag));
  if (flag == nullptr) return std::nullopt;
  return *flag;
}

std::string ExtensionName(std::uint32_t tag) {
  char name[24];
  std::snprintf(name, sizeof name, "X-UVO-%08X", tag);
  return name;
}

std::string BasicDate(const ce::SystemTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u", time.year, time.month, time.day);
  return text;
}

std::string BasicDateTime(const ce::SystemTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "T%02u%02u%02u", time.hour, time.minute, time.second);
  return BasicDate(time) + text;
}

std::string ValueText(const ce::PropertyData& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // Unlike TextValue, this keeps the whole string, including what follows a NUL.
        if constexpr (std::is_same_v<T, std::u16string>) {
          return ce::ToUtf8(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          std::string hex;
          char digits[3];
          for (std::uint8_t b : v) {
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
          }
          return hex;
        } else if constexpr (std::is_same_v<T, ce::FileTime>) {
          ce::SystemTime broken;
          // A time that has no calendar form is kept as its tick count in decimal.
          return ce::FileTimeToSystemTime(v, &broken) ? BasicDateTime(broken) : std::to_string(v.Ticks());
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<T, double>) {
          char text[32];
          // 17 significant digits are enough to read the same double back; 0.1 becomes
          // 0.10000000000000001.
          std::snprintf(text, sizeof text, "%.17g", v);
          return text;
        } else {
          return std::to_string(v);
        }
      },
      value);
}

const char* WeekdayAbbreviation(const ce::SystemTime& time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // The remainder keeps the index inside the table whatever the field holds.
  return kDays[time.dayOfWeek % 7];
}

const char* MonthAbbreviation(const ce::SystemTime& time) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months count from 1: 1 gives 12 % 12 = 0, "Jan", and 12 gives 23 % 12 = 11, "Dec". A month of
  // 0 gives "Dec" too, still inside the table.
  return kMonths[(time.month + 11) % 12];
}

std::uint32_t OwnIdentifier(ce::CEOID oid, RecordProps props) {
  const auto* own = std::get_if<std::uint32_t>(FindValue(props, kTagOwnId));
  return own ? *own : oid;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace uvotool
