// uvo-device clock DIR [--set "YYYY-MM-DD HH:MM" | --advance SECONDS|Nm|Nh|Nd] [--timeout SECONDS]
// shows the device clock, or sets or moves it.
//
// Moving the clock fires every run-at-time registration that falls due inside
// the move, in time order: the clock is set to the launch time (a registration
// already past fires at once, at the current time), the program runs headless
// as its own process with nobody at the screen, and the next launch follows
// when it has ended, reset the device or been ended for waiting on input longer
// than the timeout. A launch may register the next one within the same move.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/kernel/clock_host.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/notify/run_app_at_time_host.h"
#include "platform/ui/display.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/program_launch.h"

namespace uvotool {
namespace {

int RunClock(const std::vector<std::string>& args);

const Command kClock{
    "clock", "DIR [--set \"YYYY-MM-DD HH:MM\" | --advance SECONDS|Nm|Nh|Nd] [--timeout SECONDS]",
    "show, set or move the device clock, running programs that fall due", RunClock,
    "Without an option, shows the device clock.\n"
    "\n"
    "  --set \"YYYY-MM-DD HH:MM\"  sets the clock to that date and time\n"
    "  --advance DURATION        moves it by 90 (seconds), 15m, 2h or 3d; -1d moves it back\n"
    "  --timeout SECONDS         a launched program waiting for input longer than this is\n"
    "                            ended (1 to 86400)\n"
    "\n"
    "Every program registered to run at a time inside the move runs then, in time order,\n"
    "headless with nobody at the screen; \"uvo-device status\" shows how each launch ended.\n"
    "Ctrl-C, SIGTERM or SIGHUP end a launched program as a power-off would and stop the\n"
    "move there.\n"
    "\n"
    "example: uvo-device clock my-device --set \"2006-05-14 09:05\"\n"};
const CommandRegistration registration(kClock);

constexpr std::uint64_t kTicksPerSecond = 10'000'000;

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

std::string TimeText(const ce::SystemTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

// The time the clock was set to, nullopt when it could not be.
std::optional<ce::SystemTime> SetClockTo(std::uint64_t ticks) {
  ce::SystemTime t;
  if (!ce::FileTimeToSystemTime(ce::FileTime::FromTicks(ticks), &t) || !ce::host::SetDeviceClock(t)) return std::nullopt;
  return t;
}

// Runs the registrations due up to `until`; false when the device cannot be
// kept attached or a launch was stopped (*stoppedBy is then its signal).
bool FireDueLaunches(const std::string& dir, std::uint64_t moveStart, std::uint64_t until, int timeoutSeconds,
                     int* stoppedBy) {
  while (std::optional<ce::host::RunAtTimeRegistration> due = ce::host::TakeDueRegistration(moveStart, until)) {
    // A launch set for later runs at its own time, not at the clock's reading a moment later.
    std::optional<ce::SystemTime> launchTime = ce::GetLocalTime();
    if (due->due > ce::GetCurrentFileTime().Ticks() && !(launchTime = SetClockTo(due->due))) return false;
    const std::string when = TimeText(*launchTime);
    ProgramToRun program;
    LaunchResult result;
    if (!FindDeviceProgram(due->program, program, &result.reason)) result.reason = "no such program on the device";
    if (result.reason.empty()) {
      LaunchOptions options;
      options.deviceDir = dir;
      options.inputTimeoutSeconds = timeoutSeconds;
      result = LaunchProgram(program, options);
    }
    const std::string outcome = DescribeLaunch(result, timeoutSeconds);
    // The program may have changed the device's state and settings: read them afresh.
    std::string error;
    if (!ce::host::AttachDevice(dir, &error)) {
      std::fprintf(stderr, "uvo-device clock: %s: %s\n", dir.c_str(), error.c_str());
      return false;
    }
    ce::host::RecordLaunch({when, due->program, outcome});
    std::printf("launch %s  %s  %s\n", when.c_str(), ce::ToUtf8(due->program).c_str(), outcome.c_str());
    std::fflush(stdout);
    if (result.end == LaunchResult::End::kStopped) {
      // The launches still due stay registered; the clock stays where this one ran.
      *stoppedBy = result.status;
      return false;
    }
  }
  return true;
}

int RunClock(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kClock, args, {{"DIR"}, {"--set", "--advance", "--timeout"}, {}});
  if (!line) return 2;
  const std::string& dir = line->operands[0];
  const std::string* set = line->Value("--set");
  const std::string* advance = line->Value("--advance");
  if (set && advance) return UsageError(kClock, "give --set or --advance, not both");
  int timeoutSeconds = ce::host::kDefaultInputTimeoutSeconds;
  if (const std::string* timeout = line->Value("--timeout")) {
    char* end = nullptr;
    long seconds = std::strtol(timeout->c_str(), &end, 10);
    if (timeout->empty() || *end || seconds < 1 || seconds > 86400) {
      return UsageError(kClock, "the timeout is 1 to 86400 seconds");
    }
    timeoutSeconds = static_cast<int>(seconds);
  }
  std::optional<ce::SystemTime> moment;
  std::optional<std::int64_t> seconds;
  if (set) {
    moment = ParseMoment(*set);
    if (!moment) return UsageError(kClock, "'" + *set + "' is no date and time like \"2006-05-14 09:05\"");
  } else if (advance) {
    seconds = ParseDuration(*advance);
    if (!seconds) return UsageError(kClock, "'" + *advance + "' is no duration like 90, 15m, 2h or 3d");
  }
  if (!AttachForCommand(kClock, dir)) return 1;
  if (!set && !advance) {
    ce::SystemTime now = ce::GetLocalTime();
    std::printf("device clock %04u-%02u-%02u %02u:%02u\n", now.year, now.month, now.day, now.hour, now.minute);
    return 0;
  }
  const std::uint64_t moveStart = ce::GetCurrentFileTime().Ticks();
  ce::FileTime target;
  if (moment) {
    ce::SystemTimeToFileTime(*moment, &target);
  } else {
    const std::int64_t ticks = *seconds * static_cast<std::int64_t>(kTicksPerSecond);
    if (ticks < 0 && static_cast<std::uint64_t>(-ticks) > moveStart) {
      return UsageError(kClock, "the clock cannot go back before 1601");
    }
    target = ce::FileTime::FromTicks(moveStart + ticks);
  }
  int stoppedBy = 0;
  if (!FireDueLaunches(dir, moveStart, target.Ticks(), timeoutSeconds, &stoppedBy)) {
    if (stoppedBy == 0) return 1;
    std::fprintf(stderr, "uvo-device clock: stopped by %s; the clock stays at the stopped launch\n",
                 StopSignalName(stoppedBy).c_str());
    return 128 + stoppedBy;
  }
  // Launches take real time; a forward move never takes the clock back past where they left it.
  if (target.Ticks() >= ce::GetCurrentFileTime().Ticks() || target.Ticks() < moveStart) {
    if (!SetClockTo(target.Ticks())) {
      std::fprintf(stderr, "uvo-device clock: %s: the clock cannot be saved\n", dir.c_str());
      return 1;
    }
  }
  ce::SystemTime now = ce::GetLocalTime();
  std::printf("device clock %04u-%02u-%02u %02u:%02u\n", now.year, now.month, now.day, now.hour, now.minute);
  return 0;
}

}  // namespace
}  // namespace uvotool
