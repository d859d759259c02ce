// uvo-device run DIR [PROGRAM] [--display window|headless] [--script FILE] [--timeout SECONDS]:
// runs a program on the device in DIR with a display. PROGRAM is a device path
// ('\My Documents\BackUp2006_5_14.exe': the program stored on the device runs
// as that file) or a host file; without it the device's installed program runs.
// The program finds its device, display and UI script through its environment
// (UVO_DEVICE, UVO_DISPLAY, UVO_UI_SCRIPT, UVO_PROGRAM); the window display is
// the default when the host has a display, headless otherwise. A headless run
// without a script, or past the script's last line, has nobody to answer it:
// when it waits for input longer than the timeout it is ended.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/device_paths.h"
#include "platform/ui/display.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/device_words.h"
#include "tools/uvo_device/program_launch.h"

namespace uvotool {
namespace {

int RunRun(const std::vector<std::string>& args);

const Command kRun{
    "run", "DIR [PROGRAM] [--display window|headless] [--script FILE] [--timeout SECONDS]",
    "run a program on the device, in a window, headless or under a UI script", RunRun,
    "PROGRAM is a program stored on the device, by its device path ('\\My Documents\\BackUp.exe'\n"
    "or '/My Documents/BackUp.exe'), or a file on this computer; without it the device's\n"
    "installed UVOBackup runs. It ends when the program ends; a soft reset of the device\n"
    "ends it too (\"device reset\"). Ctrl-C, SIGTERM or SIGHUP end the program as a\n"
    "power-off would (exit status 128 and the signal's number); it never outlives the tool.\n"
    "\n"
    "  --display window|headless  a window showing the device's screen (the default when\n"
    "                             this computer has a display), or no screen at all\n"
    "  --script FILE              drive the program with a UI script (see README.md);\n"
    "                             exit status 1 when a line of it fails. Past its last\n"
    "                             line the program runs on until it ends\n"
    "  --timeout SECONDS          headless, end the program when it waits for input\n"
    "                             longer than this with nobody to answer it (1 to 86400,\n"
    "                             60 by default); exit status 4\n"
    "\n"
    "example: uvo-device run my-device --display headless --script full-backup.txt\n"};
const CommandRegistration registration(kRun);

bool HostHasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int RunRun(const std::vector<std::string>& args) {
  std::optional<CommandLine> line =
      ParseCommandLine(kRun, args, {{"DIR", "[PROGRAM]"}, {"--display", "--script", "--timeout"}, {}});
  if (!line) return 2;
  const std::string& dir = line->operands[0];
  const std::string program = line->operands.size() > 1 ? line->operands[1] : std::string();
  std::string display = line->Value("--display") ? *line->Value("--display") : std::string();
  const std::string script = line->Value("--script") ? *line->Value("--script") : std::string();
  const std::string timeout = line->Value("--timeout") ? *line->Value("--timeout") : std::string();
  if (!display.empty() && display != "window" && display != "headless")
    return UsageError(kRun, "the display is window or headless");
  LaunchOptions options;
  options.inputTimeoutSeconds = ce::host::kDefaultInputTimeoutSeconds;
  if (!timeout.empty()) {
    char* end = nullptr;
    long seconds = std::strtol(timeout.c_str(), &end, 10);
    if (*end || seconds < 1 || seconds > 86400) return UsageError(kRun, "the timeout is 1 to 86400 seconds");
    options.inputTimeoutSeconds = static_cast<int>(seconds);
  }
  if (!AttachForCommand(kRun, dir)) return 1;
  ProgramToRun toRun;
  std::string error;
  // A file of this computer at that path is run as it is; otherwise a path
  // starting with / or \ names the program on the device.
  std::error_code ec;
  const bool onDevice = program.starts_with("\\") ||
                        (program.starts_with("/") && !std::filesystem::is_regular_file(program, ec));
  const bool found = program.empty() ? FindDeviceProgram(kInstalledProgram, toRun, &error)
                     : onDevice      ? FindDeviceProgram(DevicePathArgument(program), toRun, &error)
                                     : FindProgram(program, toRun, &error);
  if (!found) {
    std::fprintf(stderr, "uvo-device run: %s\n", error.c_str());
    return 1;
  }
  if (display.empty()) {
    display = HostHasDisplay() ? "window" : "headless";
    if (display == "headless") std::fprintf(stderr, "uvo-device run: no display on this host; running headless\n");
  }
  options.deviceDir = dir;
  options.display = display;
  if (!script.empty()) {
    if (!std::filesystem::exists(script)) {
      std::fprintf(stderr, "uvo-device run: %s: no such UI script\n", script.c_str());
      return 1;
    }
    options.script = script;
  } else if (display == "headless") {
    std::fprintf(stderr,
                 "uvo-device run: headless without a UI script: the program runs with nobody to answer it; "
                 "it is ended when it waits for input longer than %d s (--timeout)\n",
                 options.inputTimeoutSeconds);
  }
  std::fflush(stderr);
  LaunchResult result = LaunchProgram(toRun, options);
  switch (result.end) {
    case LaunchResult::End::kNotStarted:
      std::fprintf(stderr, "uvo-device run: cannot start %s: %s\n", toRun.hostFile.c_str(), result.reason.c_str());
      return 1;
    case LaunchResult::End::kCrashed:
      std::fprintf(stderr, "uvo-device run: the program crashed (signal %d)\n", result.status);
      return 1;
    case LaunchResult::End::kDeviceReset:
      std::printf("%s\n", DescribeLaunch(result, options.inputTimeoutSeconds).c_str());
      return 0;
    case LaunchResult::End::kScriptFailed: std::fprintf(stderr, "uvo-device run: the UI script failed\n"); return 1;
    case LaunchResult::End::kInputTimeout:
      std::fprintf(stderr, "uvo-device run: the program %s\n",
                   DescribeLaunch(result, options.inputTimeoutSeconds).c_str());
      return ce::host::kInputTimeoutExitStatus;
    case LaunchResult::End::kStopped:
      std::fprintf(stderr, "uvo-device run: the program %s\n", DescribeLaunch(result, 0).c_str());
      return 128 + result.status;
    case LaunchResult::End::kExited: break;
  }
  std::printf("program ended with status %d\n", result.status);
  return result.status;
}

}  // namespace
}  // namespace uvotool
