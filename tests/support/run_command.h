// Running host commands from tests: the built tools and the reference tools.
#pragma once

#include <filesystem>
#include <string>

namespace uvo::test {

struct CommandResult {
  int status = -1;     // the exit status; -1 when the command did not exit normally
  std::string output;  // what it printed
};

// Runs a shell command and captures its standard output, and its standard error too
// unless withErrors is false (then the error output is dropped).
CommandResult RunShell(const std::string& command, bool withErrors = true);

// A path quoted for the shell.
std::string Quote(const std::filesystem::path& path);

}  // namespace uvo::test
