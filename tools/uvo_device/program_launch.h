// Starting a program on the device as its own host process and telling how it
// ended: what uvo-device run does, and what the clock does for every launch
// that falls due while it moves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace uvotool {

// The program installed on every device created by uvo-device create.
inline constexpr char16_t kInstalledProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";

// A program to run: a host file, or a file stored on the device.
struct ProgramToRun {
  std::filesystem::path hostFile;
  std::u16string devicePath;  // empty for a host program outside the device
};

// The program named on the command line: a device path (starting with a
// backslash) is looked up on the attached device; any other text is a host
// file. False with a reason when there is no such file.
bool FindProgram(const std::string& name, ProgramToRun& out, std::string* error);
// The device file at devicePath, with the same checks.
bool FindDeviceProgram(std::u16string_view devicePath, ProgramToRun& out, std::string* error);

struct LaunchOptions {
  std::filesystem::path deviceDir;
  std::string display = "headless";  // "window" or "headless"
  std::optional<std::filesystem::path> script;
  int inputTimeoutSeconds = 0;  // headless without a script: end the run after so long waiting
};

struct LaunchResult {
  // kStopped: the tool was asked to end (Ctrl-C, SIGTERM, SIGHUP) and ended
  // the program as a power-off ends it.
  enum class End { kExited, kDeviceReset, kInputTimeout, kScriptFailed, kCrashed, kStopped, kNotStarted } end =
      End::kNotStarted;
  // The exit status; for kDeviceReset the exit code of the quit request the
  // program had posted before it reset the device (0 without one); the
  // signal for kCrashed and kStopped.
  int status = 0;
  std::string reason;  // kNotStarted: why
};

// Runs the program and waits until it has ended. The program never outlives
// the tool: Ctrl-C, SIGTERM or SIGHUP meanwhile end it at once (kStopped), and
// it dies with the tool when the tool is killed.
LaunchResult LaunchProgram(const ProgramToRun& program, const LaunchOptions& options);

// "Ctrl-C (SIGINT)", "SIGTERM" or "SIGHUP".
std::string StopSignalName(int signal);

// One line on how a launch ended: "ended with status 0", "device reset",
// "waited for input longer than 60 s with nobody to answer it; ended", ... The
// statuses with which an unattended backup of UVO BackUp ends are said in
// words: "ended with status 1: backup failed", "device reset, status 5:
// partial backup".
std::string DescribeLaunch(const LaunchResult& result, int inputTimeoutSeconds);

}  // namespace uvotool
