// uvo-device: creates, runs and inspects simulated Pocket PC devices and backup files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/uvo_device/command.h"

namespace uvotool {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp() {
  std::fprintf(stderr, "usage: uvo-device COMMAND ARGS...\n\ncommands:\n");
  for (const Command& c : Registry()) std::fprintf(stderr, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "uvo-device %s: %s\nusage: uvo-device %s %s\n", command.name, message.c_str(), command.name,
               command.usage);
  return 2;
}

}  // namespace uvotool

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    uvotool::PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  for (const uvotool::Command& c : uvotool::Commands()) {
    if (std::strcmp(c.name, argv[1]) == 0) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "uvo-device: unknown command '%s'\n", argv[1]);
  uvotool::PrintHelp();
  return 2;
}
