#include "platform/ui/display.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ui/input.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/progress_report.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_script.h"

namespace ce::host {
namespace {

std::atomic<bool> gWindowDisplay{false};

// The thread running the script.
std::thread& ScriptThread() {
  static std::thread thread;
  return thread;
}

void RunScript(std::vector<UiScriptLine> lines, std::filesystem::path baseDir) {
  UiScriptOptions options;
  options.baseDir = std::move(baseDir);
  options.log = [](const std::string& line) { ReportLine("ui script: " + line); };
  UiScriptResult result = RunUiScript(lines, options);
  if (!result.ok) {
    ReportLine("ui script failed: " + result.message);
    _exit(kScriptFailedExitStatus);
  }
  ReportLine("ui script: finished; the program runs on until it ends");
}

// Nobody is there to answer the page the program waits on: end the run.
void EndUnansweredRun(int seconds) {
  ReportLine("the program waited for input for " + std::to_string(seconds) +
             " s with nobody to answer it; it is ended");
  std::fflush(nullptr);
  _exit(kInputTimeoutExitStatus);
}

// The script has run out of lines: the program finishes its work (a restore,
// a backup) and ends by itself; with nobody at the screen it is ended only
// once it waits for input that nobody will give.
void RunScriptThenWatch(std::vector<UiScriptLine> lines, std::filesystem::path baseDir, int inputTimeoutSeconds) {
  RunScript(std::move(lines), std::move(baseDir));
  if (!gWindowDisplay) StartInputWatchdog(inputTimeoutSeconds, EndUnansweredRun);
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
  if (!gWindowDisplay) StartProgressReport();
  if (!gWindowDisplay && !options.script && options.inputTimeoutSeconds > 0) {
    StartInputWatchdog(options.inputTimeoutSeconds, EndUnansweredRun);
  }
  if (options.script) {
    const int timeout = options.inputTimeoutSeconds > 0 ? options.inputTimeoutSeconds : kDefaultInputTimeoutSeconds;
    ScriptThread() = std::thread(RunScriptThenWatch, std::move(lines), options.script->parent_path(), timeout);
  }
  return true;
}

void StopDisplay() {
  if (gWindowDisplay.exchange(false)) StopWindowDisplay();
  // A script still running finishes its lines (and fails when the pages it
  // expects are gone) before the program's state goes away.
  if (ScriptThread().joinable()) ScriptThread().join();
}

}  // namespace ce::host
