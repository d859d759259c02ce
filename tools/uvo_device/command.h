// The commands of uvo-device. Each command lives in its own file and registers
// itself with a static UVO_DEVICE_COMMAND(...) object, so adding a command never
// touches another command's file.
#pragma once

#include <string>
#include <vector>

namespace uvotool {

struct Command {
  const char* name;
  const char* usage;    // arguments after the name, e.g. "DIR [--screen WxH]"
  const char* summary;  // one line for the help text
  int (*run)(const std::vector<std::string>& args);  // args after the name; exit status
  // What "uvo-device help NAME" adds below the usage: the operands and options, and an
  // example, as plain lines; null when the usage line says it all.
  const char* details = nullptr;
};

// Registers a command; called from static initialisers.
struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};

const std::vector<Command>& Commands();

// Prints the message and "usage: uvo-device NAME USAGE" to stderr and returns the
// usage exit status 2.
int UsageError(const Command& command, const std::string& message);

}  // namespace uvotool
