// Host-only: the run-at-time registrations and launch log, as the device's clock moves
// read and write them (uvo-device clock, status).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/run_app_at_time.h"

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
