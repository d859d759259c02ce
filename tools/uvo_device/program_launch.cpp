#include "tools/uvo_device/program_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/backup_engine.h"
#include "platform/kernel/device_control_host.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/processes_host.h"
#include "platform/ui/display.h"
#include "platform/ui/window_table.h"

extern char** environ;

namespace uvotool {

bool FindDeviceProgram(std::u16string_view devicePath, ProgramToRun& out, std::string* error) {
  std::optional<ce::host::ResolvedPath> resolved = ce::host::ResolveDevicePath(devicePath);
  std::error_code ec;
  if (!resolved || !resolved->exists || !std::filesystem::is_regular_file(resolved->hostPath, ec)) {
    *error = ce::ToUtf8(devicePath) + ": no such program on the device";
    return false;
  }
  out.hostFile = resolved->hostPath;
  out.devicePath = resolved->devicePath;
  return true;
}

bool FindProgram(const std::string& name, ProgramToRun& out, std::string* error) {
  if (name.starts_with("\\")) return FindDeviceProgram(ce::FromUtf8(name), out, error);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    *error = name + ": no such program";
    return false;
  }
  out.hostFile = std::filesystem::absolute(name, ec);
  out.devicePath.clear();
  return true;
}

namespace {

// Starts the program as a child that has a process group of its own (the
// terminal's Ctrl-C reaches the tool alone, which ends the program) and that
// dies with the tool however the tool ends. The pid, or -1 with the reason
// when it cannot be started.
pid_t Start(const std::string& path, std::vector<char*>& argv, std::vector<char*>& envp, const sigset_t& mask,
            std::string* reason) {
  // The child reports a failing exec through the pipe; a successful one closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = pid < 0 ? errno : 0;
  if (pid > 0 && read(report[0], &error, sizeof error) > 0) waitpid(pid, nullptr, 0);
  close(report[0]);
  if (error == 0) return pid;
  *reason = std::strerror(error);
  return -1;
}

}  // namespace

LaunchResult LaunchProgram(const ProgramToRun& program, const LaunchOptions& options) {
  LaunchResult result;
  // A program copied onto the device (a backup executable) carries no host
  // permission to run; the device runs every file it is asked to.
  struct stat info {};
  if (::stat(program.hostFile.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) == 0) {
    ::chmod(program.hostFile.c_str(), info.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("UVO_DEVICE=") && !entry.starts_with("UVO_DISPLAY=") &&
        !entry.starts_with("UVO_UI_SCRIPT=") && !entry.starts_with("UVO_PROGRAM=") &&
        !entry.starts_with("UVO_INPUT_TIMEOUT=")) {
      env.emplace_back(entry);
    }
  }
  std::error_code ec;
  env.push_back("UVO_DEVICE=" + std::filesystem::absolute(options.deviceDir, ec).string());
  env.push_back("UVO_DISPLAY=" + options.display);
  if (options.script) env.push_back("UVO_UI_SCRIPT=" + std::filesystem::absolute(*options.script, ec).string());
  if (!program.devicePath.empty()) env.push_back("UVO_PROGRAM=" + ce::ToUtf8(program.devicePath));
  if (options.inputTimeoutSeconds > 0) env.push_back("UVO_INPUT_TIMEOUT=" + std::to_string(options.inputTimeoutSeconds));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.hostFile.string();
  std::vector<char*> argv = {path.data(), nullptr};
  // A program that resets the device leaves its run's status in the reset log.
  std::vector<ce::host::SoftResetRecord> resets;
  ce::host::ListSoftResets(resets);
  const std::size_t resetsBefore = resets.size();

  // The signals that end the tool are taken by sigtimedwait below, with the
  // program's end, so that none is lost between starting and waiting.
  sigset_t watched, previous;
  sigemptyset(&watched);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&watched, signal);
  sigprocmask(SIG_BLOCK, &watched, &previous);
  const pid_t pid = Start(path, argv, envp, previous, &result.reason);
  if (pid < 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    const timespec second{1, 0};
    const int signal = sigtimedwait(&watched, nullptr, &second);
    if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP) continue;
    // Ended as a power-off ends it: the program writes nothing more.
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.end = LaunchResult::End::kStopped;
    result.status = signal;
    break;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // A progress line the program left open on the terminal (a reset ends it
  // mid-line) is taken off before the tool says how the run ended.
  if (isatty(STDERR_FILENO) == 1) std::fputs("\r\033[K", stderr);
  // A program that did not end by itself (stopped, crashed) left its rows in
  // the device's tables: the device forgets them now.
  ce::host::ForgetHostProcess(pid);
  ce::host::TableForgetProcess(pid);
  if (result.end == LaunchResult::End::kStopped) return result;
  if (WIFSIGNALED(status)) {
    result.end = LaunchResult::End::kCrashed;
    result.status = WTERMSIG(status);
    return result;
  }
  result.status = WEXITSTATUS(status);
  switch (result.status) {
    case ce::host::kDeviceResetExitStatus:
      result.end = LaunchResult::End::kDeviceReset;
      result.status = 0;
      if (ce::host::ListSoftResets(resets) && resets.size() > resetsBefore) {
        result.status = resets[resetsBefore].quitExitCode.value_or(0);
      }
      break;
    case ce::host::kScriptFailedExitStatus: result.end = LaunchResult::End::kScriptFailed; break;
    case ce::host::kInputTimeoutExitStatus:
      result.end = options.inputTimeoutSeconds > 0 ? LaunchResult::End::kInputTimeout : LaunchResult::End::kExited;
      break;
    default: result.end = LaunchResult::End::kExited; break;
  }
  return result;
}

std::string StopSignalName(int signal) {
  return signal == SIGINT ? "Ctrl-C (SIGINT)" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
}

namespace {

// The status, and what it means when it is one an unattended backup ends with.
std::string StatusText(int status) {
  std::string text = "status " + std::to_string(status);
  if (status == uvo::kBackupFailedExitCode) text += ": backup failed";
  if (status == uvo::kBackupPartialExitCode) text += ": partial backup";
  return text;
}

}  // namespace

std::string DescribeLaunch(const LaunchResult& result, int inputTimeoutSeconds) {
  switch (result.end) {
    case LaunchResult::End::kExited: return "ended with " + StatusText(result.status);
    case LaunchResult::End::kDeviceReset:
      return result.status == 0 ? "device reset" : "device reset, " + StatusText(result.status);
    case LaunchResult::End::kInputTimeout:
      return "waited for input longer than " + std::to_string(inputTimeoutSeconds) +
             " s with nobody to answer it; ended";
    case LaunchResult::End::kScriptFailed: return "the UI script failed";
    case LaunchResult::End::kCrashed: return "crashed (signal " + std::to_string(result.status) + ")";
    case LaunchResult::End::kStopped: return "was ended by " + StopSignalName(result.status) + ", as a power-off ends it";
    case LaunchResult::End::kNotStarted: return "not started: " + result.reason;
  }
  return {};
}

}  // namespace uvotool
