// uvo-device clock DIR --set "YYYY-MM-DD HH:MM" | --advance SECONDS|Nm|Nh|Nd
#include <cstdio>
#include <optional>

#include "platform/kernel/clock.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"

namespace uvotool {
namespace {

int RunClock(const std::vector<std::string>& args);

const Command kClock{"clock", "DIR --set \"YYYY-MM-DD HH:MM\" | --advance SECONDS|Nm|Nh|Nd",
                     "set or move the device clock", RunClock};
const CommandRegistration registration(kClock);

std::optional<ce::SystemTime> ParseMoment(const std::string& text) {
  unsigned year, month, day, hour, minute;
  char end;
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u%c", &year, &month, &day, &hour, &minute, &end) != 5) {
    return std::nullopt;
  }
  ce::SystemTime time{static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month), 0,
                      static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(hour),
                      static_cast<std::uint16_t>(minute), 0, 0};
  ce::FileTime check;
  if (hour > 23 || minute > 59 || !ce::SystemTimeToFileTime(time, &check)) return std::nullopt;
  return time;
}

// "90" seconds, "15m", "2h", "3d"; a leading "-" moves the clock back.
std::optional<std::int64_t> ParseDuration(const std::string& text) {
  long long count;
  char unit = 's';
  char extra;
  int fields = std::sscanf(text.c_str(), "%lld%c%c", &count, &unit, &extra);
  if (fields < 1 || fields > 2) return std::nullopt;
  std::int64_t unitSeconds = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
  // At most about a thousand years either way: beyond that no device date exists.
  constexpr std::int64_t kLimit = 1000LL * 366 * 86400;
  if (unitSeconds == 0 || count > kLimit / unitSeconds || count < -kLimit / unitSeconds) return std::nullopt;
  return count * unitSeconds;
}

int RunClock(const std::vector<std::string>& args) {
  if (args.size() != 3) return UsageError(kClock, "give the device folder and --set or --advance");
  bool ok = false;
  if (args[1] == "--set") {
    std::optional<ce::SystemTime> moment = ParseMoment(args[2]);
    if (!moment) return UsageError(kClock, "'" + args[2] + "' is no date and time like \"2006-05-14 09:05\"");
    if (!AttachForCommand(kClock, args[0])) return 1;
    ok = ce::host::SetDeviceClock(*moment);
  } else if (args[1] == "--advance") {
    std::optional<std::int64_t> seconds = ParseDuration(args[2]);
    if (!seconds) return UsageError(kClock, "'" + args[2] + "' is no duration like 90, 15m, 2h or 3d");
    if (!AttachForCommand(kClock, args[0])) return 1;
    ok = ce::host::AdvanceDeviceClock(*seconds);
  } else {
    return UsageError(kClock, "unexpected argument '" + args[1] + "'");
  }
  if (!ok) {
    std::fprintf(stderr, "uvo-device clock: %s: the clock cannot be saved\n", args[0].c_str());
    return 1;
  }
  ce::SystemTime now = ce::GetLocalTime();
  std::printf("device clock %04u-%02u-%02u %02u:%02u\n", now.year, now.month, now.day, now.hour, now.minute);
  return 0;
}

}  // namespace
}  // namespace uvotool
