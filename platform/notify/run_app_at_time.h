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

namespace ce::host {

// One registration: the program, when it is due, and the device time at which
// it was made (both as file-time ticks of the device's local clock).
struct RunAtTimeRegistration {
  std::u16string program;
  std::uint64_t due = 0;
  std::uint64_t madeAt = 0;
};

// Every registration in the order they fall due. False when the state cannot be read.
bool ListRunAtTimeRegistrations(std::vector<RunAtTimeRegistration>& out);

// Takes the earliest registration due at or before `until` out of the state,
// for launching. A registration made at or after `moveStart` whose time had
// already passed when it was made is left for the next move, so a program that
// registers itself for a past time does not fire again and again within one move.
// nullopt when nothing is due (or the state cannot be read).
std::optional<RunAtTimeRegistration> TakeDueRegistration(std::uint64_t moveStart, std::uint64_t until);

// The record of one launch the device made: when (device time "2006-05-14
// 09:05:00"), which program, how it ended ("ended with status 0", "device reset",
// ...).
struct LaunchRecord {
  std::string time;
  std::u16string program;
  std::string outcome;
};
bool RecordLaunch(const LaunchRecord& launch);
bool ListLaunches(std::vector<LaunchRecord>& out);  // oldest first

}  // namespace ce::host
