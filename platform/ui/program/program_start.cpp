#include "platform/ui/program/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/ui/display.h"
#include "platform/ui/message_queue_host.h"

namespace ce::host {

std::u16string ProgramDevicePath(const std::filesystem::path& hostProgram) {
  if (const char* named = std::getenv("UVO_PROGRAM"); named && *named) return FromUtf8(named);
  if (IsDeviceAttached()) {
    if (std::optional<std::u16string> inside = DevicePathOfHostFile(hostProgram)) return *inside;
  }
  return u"\\Windows\\" + FromUtf8(hostProgram.filename().string());
}

bool ProgramRun::Start(const std::filesystem::path& hostProgram, std::string* error) {
  if (std::optional<std::filesystem::path> device = FindDeviceForProgram(hostProgram)) {
    if (!AttachDevice(*device, error)) return false;
    registration_.emplace(ProgramDevicePath(hostProgram));
  }
  if (!StartDisplay(DisplayOptionsFromEnvironment(), error)) return false;
  displayStarted_ = true;
  return true;
}

ProgramRun::~ProgramRun() {
  // WinMain has returned: its thread answers no more messages, so a script
  // line still sending to its windows ends instead of waiting for it.
  EndThreadQueue();
  if (displayStarted_) StopDisplay();
  registration_.reset();
}

namespace {

// Threads of this process besides the calling one.
bool OtherThreadsRun() {
  std::error_code ec;
  auto tasks = std::filesystem::directory_iterator("/proc/self/task", ec);
  return !ec && std::distance(tasks, std::filesystem::directory_iterator()) > 1;
}

}  // namespace

int RunProgramMain(const char* programName) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  int status = 0;
  {
    std::string error;
    ProgramRun run;
    if (ec || !run.Start(self, &error)) {
      std::fprintf(stderr, "%s: %s\n", programName, ec ? ec.message().c_str() : error.c_str());
      return 2;
    }
    status = WinMain(GetProgramModule(), {}, u"", 1);
  }
  std::fflush(nullptr);
  // As on the device, the process ends with its main thread: a worker still at
  // work (of a page that the quit request closed) ends with it, before the
  // program's global state is torn down under it.
  if (OtherThreadsRun()) std::_Exit(status);
  return status;
}

}  // namespace ce::host
