// Running host commands from tests: the built tools and the reference tools.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace uvo::test {

struct CommandResult {
  int status = -1;     // the exit status; -1 when the command did not exit normally
  std::string output;  // what it printed
};

// Runs a shell command and captures its standard output, and its standard error too
// unless withErrors is false (then the error output is dropped).
CommandResult RunShell(const std::string& command, bool withErrors = true);

// Runs a shell command with its standard output and error on a pseudo-terminal,
// as a person at a terminal runs it, and captures what it wrote there.
CommandResult RunInTerminal(const std::string& command);

// A program started in the background with its standard output and error in
// a file, for tests that end it from outside. Killed and waited for when still
// running at the end of its scope.
class StartedCommand {
 public:
  StartedCommand(const std::vector<std::string>& argv, const std::filesystem::path& output);
  ~StartedCommand();
  StartedCommand(const StartedCommand&) = delete;
  StartedCommand& operator=(const StartedCommand&) = delete;

  int pid() const { return pid_; }
  // True once the output holds text, false when it does not within timeoutMs
  // or the program ended without writing it.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  void Signal(int signal);
  // Waits for the end; status is -1 when a signal ended it.
  CommandResult Wait();
  std::string Output() const;

 private:
  int pid_ = -1;
  std::filesystem::path output_;
};

// A path quoted for the shell.
std::string Quote(const std::filesystem::path& path);

}  // namespace uvo::test
