// The run-application-at-time service: a program registers itself (by its
// device path) to be started at a local date and time. One registration per
// program path, kept in the device's state so that it outlives the program and
// a soft reset; the device starts due programs when its clock moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace ce {

// Registers programPath for a launch at time, replacing an earlier registration
// of the same path; a null time cancels it. False (with the last error) when the
// device's state cannot be written or the time is no valid date.
bool RunAppAtTime(std::u16string_view programPath, const SystemTime* time);

}  // namespace ce
