// The property values of the device's records as the export's writers take
// them: looked up by tag, as UTF-8 text, broken-down local times, numbers and
// flags, and, for a value a format has no field for, an extension property of
// its own (X-UVO-<tag>) whose value says everything the device stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/objectstore/object_store.h"

namespace uvotool {

using RecordProps = std::span<const ce::CEPROPVAL>;

// The value of the property with exactly that tag (id and type), or null.
const ce::PropertyData* FindValue(RecordProps props, std::uint32_t tag);

// Typed values of the property with the tag; nothing when the record has none.
// Text is UTF-8 and ends at a NUL, as the device's applications show it; an
// empty text counts as none.
std::optional<std::string> TextValue(RecordProps props, std::uint32_t tag);
std::optional<ce::SystemTime> TimeValue(RecordProps props, std::uint32_t tag);
std::optional<std::int64_t> NumberValue(RecordProps props, std::uint32_t tag);  // any integer type
std::optional<bool> FlagValue(RecordProps props, std::uint32_t tag);

// "X-UVO-3A4A001F": the name of the extension property that keeps a value.
std::string ExtensionName(std::uint32_t tag);
// The value in words: text as UTF-8, integers in decimal, TRUE or FALSE, a
// number with all its digits, a time as 20060514T083000, bytes in hex.
std::string ValueText(const ce::PropertyData& value);

// 20060514 and 20060514T083000: ISO 8601's basic forms, without a time zone.
std::string BasicDate(const ce::SystemTime& time);
std::string BasicDateTime(const ce::SystemTime& time);

// "Sun" and "May": the English abbreviations mail dates use.
const char* WeekdayAbbreviation(const ce::SystemTime& time);
const char* MonthAbbreviation(const ce::SystemTime& time);

// The record's own identifier in the mail store (its 0x80010013 value, which
// stays the same in a backup's copy of the store), else its identifier.
std::uint32_t OwnIdentifier(ce::CEOID oid, RecordProps props);

// Eight lower-case hex digits.
std::string Hex8(std::uint32_t value);

}  // namespace uvotool
