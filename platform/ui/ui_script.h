// UI scripts: plain text, one action a line, that drive a running program the
// way a person would (taps and typing go through the display's input path).
// Blank lines and lines starting with # are ignored. Arguments are words or
// "double-quoted texts". Inside quotes \" stands for a quote and \\ for one
// backslash; every other backslash is itself, so "\My Documents\UVO_BACKUP" is
// the device path as written. A control is named by its identifier (a number)
// or by its text. README.md describes the format with an example. Actions:
//
//   wait PAGE [MS]           a page (caption or template name) is up, within MS (default 5000)
//   click CONTROL            taps the control of the top page
//   tick CONTROL INDEX       ticks item INDEX of a list view; untick clears it
//   type CONTROL "TEXT"      selects the control's whole text and types TEXT over it
//   choose CONTROL "ITEM"    chooses an item of a combo box or list box
//   answer BUTTON            presses the button ("Yes", "No", "OK", "Cancel") of the message box that is up
//   done                     presses the Done button
//   rotate                   turns the screen between portrait and landscape
//   screenshot FILE          saves the screen as PNG (relative to the script's folder)
//   check CONTROL VALUE      the control's text is VALUE, or its state: checked, unchecked, enabled, disabled
//   sleep MS                 waits
//
// Host-only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ce::host {

struct UiScriptLine {
  int number = 0;
  std::string text;  // the line as written
  std::string action;
  std::vector<std::u16string> args;
};

// Reads a script; nullopt with "line N: reason" in *error when a line is not understood.
std::optional<std::vector<UiScriptLine>> ParseUiScript(std::string_view text, std::string* error);

struct UiScriptOptions {
  std::filesystem::path baseDir;  // screenshots are written relative to it
  int timeoutMs = 5000;           // for waits that give no time of their own
  std::function<void(const std::string&)> log;
};

struct UiScriptResult {
  bool ok = true;
  int line = 0;
  std::string message;  // "line N: `TEXT`: reason" when a line failed
};

// Runs the lines in order on the calling thread (not the program's UI
// thread); stops at the first failing line. Message boxes shown while it runs
// are written to the log with caption, text and answer.
UiScriptResult RunUiScript(const std::vector<UiScriptLine>& lines, const UiScriptOptions& options);

}  // namespace ce::host
