// uvo-device run DIR [PROGRAM] [--display window|headless] [--script FILE]:
// runs a program on the device in DIR with a display. The program finds its
// device, display and UI script through its environment (UVO_DEVICE,
// UVO_DISPLAY, UVO_UI_SCRIPT); the window display is the default when the host
// has a display, headless otherwise.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/device_control.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"

extern char** environ;

namespace uvotool {
namespace {

int RunRun(const std::vector<std::string>& args);

const Command kRun{"run", "DIR [PROGRAM] [--display window|headless] [--script FILE]",
                   "run a program on the device in a window, headless or under a UI script", RunRun};
const CommandRegistration registration(kRun);

// Exit status of a program whose UI script failed (see platform/ui/display.h).
constexpr int kScriptFailedExitStatus = 3;

// The system's program built beside this tool, when no program is named.
std::filesystem::path DefaultProgram() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (const char* candidate : {"UVOBackup", "../app/UVOBackup"}) {
    std::filesystem::path p = self.parent_path() / candidate;
    if (std::filesystem::exists(p, ec)) return std::filesystem::canonical(p, ec);
  }
  return {};
}

bool HostHasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int RunRun(const std::vector<std::string>& args) {
  std::string dir, program, display, script;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--display" || args[i] == "--script") {
      if (i + 1 >= args.size()) return UsageError(kRun, args[i] + " needs a value");
      std::string& option = args[i] == "--display" ? display : script;
      option = args[++i];
    } else if (dir.empty()) {
      dir = args[i];
    } else if (program.empty()) {
      program = args[i];
    } else {
      return UsageError(kRun, "unexpected argument '" + args[i] + "'");
    }
  }
  if (dir.empty()) return UsageError(kRun, "give the device folder");
  if (!display.empty() && display != "window" && display != "headless")
    return UsageError(kRun, "the display is window or headless");
  if (!AttachForCommand(kRun, dir)) return 1;
  std::filesystem::path programPath = program.empty() ? DefaultProgram() : std::filesystem::path(program);
  if (programPath.empty() || !std::filesystem::exists(programPath)) {
    std::fprintf(stderr, "uvo-device run: %s: no such program\n",
                 program.empty() ? "UVOBackup (beside uvo-device)" : program.c_str());
    return 1;
  }
  if (display.empty()) {
    display = HostHasDisplay() ? "window" : "headless";
    if (display == "headless") std::fprintf(stderr, "uvo-device run: no display on this host; running headless\n");
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "UVO_DEVICE=", 11) && std::strncmp(*e, "UVO_DISPLAY=", 12) &&
        std::strncmp(*e, "UVO_UI_SCRIPT=", 14))
      env.emplace_back(*e);
  }
  env.push_back("UVO_DEVICE=" + std::filesystem::absolute(dir).string());
  env.push_back("UVO_DISPLAY=" + display);
  if (!script.empty()) {
    if (!std::filesystem::exists(script)) {
      std::fprintf(stderr, "uvo-device run: %s: no such UI script\n", script.c_str());
      return 1;
    }
    env.push_back("UVO_UI_SCRIPT=" + std::filesystem::absolute(script).string());
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = programPath.string();
  std::vector<char*> argv = {path.data(), nullptr};
  pid_t pid;
  if (int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()); rc != 0) {
    std::fprintf(stderr, "uvo-device run: cannot start %s: %s\n", path.c_str(), std::strerror(rc));
    return 1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "uvo-device run: the program crashed (signal %d)\n", WTERMSIG(status));
    return 1;
  }
  int code = WEXITSTATUS(status);
  if (code == ce::host::kDeviceResetExitStatus) {
    std::printf("device reset\n");
    return 0;
  }
  if (code == kScriptFailedExitStatus) {
    std::fprintf(stderr, "uvo-device run: the UI script failed\n");
    return 1;
  }
  std::printf("program ended with status %d\n", code);
  return code;
}

}  // namespace
}  // namespace uvotool
