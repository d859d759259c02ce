#include "platform/ui/display.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ui/input.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_script.h"

namespace ce::host {
namespace {

std::atomic<bool> gWindowDisplay{false};

// The script's thread, and the program telling it that the run has ended.
struct ScriptState {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ended;
  bool runEnded = false;
};

ScriptState& Script() {
  static ScriptState state;
  return state;
}

void RunScript(std::vector<UiScriptLine> lines, std::filesystem::path baseDir) {
  UiScriptOptions options;
  options.baseDir = std::move(baseDir);
  options.log = [](const std::string& line) { std::fprintf(stderr, "ui script: %s\n", line.c_str()); };
  UiScriptResult result = RunUiScript(lines, options);
  if (!result.ok) {
    std::fprintf(stderr, "ui script failed: %s\n", result.message.c_str());
    std::fflush(stderr);
    _exit(kScriptFailedExitStatus);
  }
  std::fprintf(stderr, "ui script: finished\n");
  // The script is over: the run ends, as it would when the person closed the program.
  QuitEverywhere(0);
  std::unique_lock lock(Script().mutex);
  if (Script().ended.wait_for(lock, std::chrono::seconds(10), [] { return Script().runEnded; })) return;
  std::fprintf(stderr, "ui script: the program did not end within 10 s of the quit request\n");
  std::fflush(stderr);
  _exit(kScriptFailedExitStatus);
}

// Nobody is there to answer the page the program waits on: end the run.
void EndUnansweredRun(int seconds) {
  std::fprintf(stderr, "the program waited for input for %d s with nobody to answer it; it is ended\n", seconds);
  std::fflush(nullptr);
  _exit(kInputTimeoutExitStatus);
}

}  // namespace

DisplayOptions DisplayOptionsFromEnvironment() {
  DisplayOptions options;
  if (const char* d = std::getenv("UVO_DISPLAY"); d && std::string(d) == "window") options.kind = DisplayKind::Window;
  if (const char* s = std::getenv("UVO_UI_SCRIPT"); s && *s) options.script = std::filesystem::path(s);
  if (const char* t = std::getenv("UVO_INPUT_TIMEOUT"); t && *t) options.inputTimeoutSeconds = std::atoi(t);
  return options;
}

bool StartDisplay(const DisplayOptions& options, std::string* error) {
  std::vector<UiScriptLine> lines;
  if (options.script) {
    std::ifstream in(*options.script);
    if (!in) {
      *error = "cannot read the UI script " + options.script->string();
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = ParseUiScript(text.str(), error);
    if (!parsed) {
      *error = options.script->string() + ": " + *error;
      return false;
    }
    lines = std::move(*parsed);
  }
  if (options.kind == DisplayKind::Window) {
    std::string reason;
    if (StartWindowDisplay(&reason)) {
      gWindowDisplay = true;
    } else {
      std::fprintf(stderr, "uvo-device: no window display (%s); running headless\n", reason.c_str());
    }
  }
  SetInteractiveDisplay(gWindowDisplay || options.script.has_value());
  if (!gWindowDisplay && !options.script && options.inputTimeoutSeconds > 0) {
    StartInputWatchdog(options.inputTimeoutSeconds, EndUnansweredRun);
  }
  if (options.script) {
    Script().thread = std::thread(RunScript, std::move(lines), options.script->parent_path());
  }
  return true;
}

void StopDisplay() {
  if (gWindowDisplay.exchange(false)) StopWindowDisplay();
  // A script still running finishes its lines (and fails when the pages it
  // expects are gone) before the program's state goes away.
  if (Script().thread.joinable()) {
    {
      std::lock_guard lock(Script().mutex);
      Script().runEnded = true;
    }
    Script().ended.notify_all();
    Script().thread.join();
  }
}

}  // namespace ce::host
