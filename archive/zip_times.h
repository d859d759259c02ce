// Entry times of ZIP archives: the DOS date and time of the headers, and the
// extended-timestamp field "UT" (tag 0x5455) with Unix seconds, converted from
// and to the device's file times. Device file times are taken as the device's
// clock reads them, without a time-zone shift, both ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/kernel/types.h"

namespace uvo {

// DOS date and time (date in the high 16 bits), clamped to 1980..2107.
std::uint32_t DosTimeFromFileTime(const ce::FileTime& time);
ce::FileTime FileTimeFromDosTime(std::uint32_t dosTime);

// Unix seconds, clamped to the signed 32-bit range that "UT" holds.
std::int32_t UnixTimeFromFileTime(const ce::FileTime& time);
ce::FileTime FileTimeFromUnixTime(std::int64_t seconds);

// A "UT" field with all three times (local header, 17 bytes) or with the
// last-write time alone and all three flags (central header, 9 bytes).
struct UtField {
  std::array<std::byte, 17> bytes{};
  std::size_t size = 0;
};
UtField MakeUtField(const ce::FileTime& lastWrite, const ce::FileTime& lastAccess, const ce::FileTime& creation,
                    bool local);

// The times a "UT" field in an extra-field block holds; a time the field lacks
// stays empty. Malformed blocks give no times.
struct UtTimes {
  std::optional<ce::FileTime> lastWrite;
  std::optional<ce::FileTime> lastAccess;
  std::optional<ce::FileTime> creation;
};
UtTimes ParseUtTimes(std::span<const std::byte> extra);

}  // namespace uvo
