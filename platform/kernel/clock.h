// The device clock: the host clock plus the device's offset (device.ini), read as
// the device's local time.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

namespace ce {

SystemTime GetLocalTime();            // dayOfWeek: Sunday 0
FileTime GetCurrentFileTime();
std::uint32_t GetTickCount();          // milliseconds since some fixed moment
bool SystemTimeToFileTime(const SystemTime& time, FileTime* out);  // false for an invalid date
bool FileTimeToSystemTime(const FileTime& time, SystemTime* out);

}  // namespace ce
