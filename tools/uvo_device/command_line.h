// The command line of one uvo-device command: its operands and --options,
// checked against what the command takes, so that every command refuses an
// unknown option, a missing value, or a missing or extra operand in the same words.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/uvo_device/command.h"

namespace uvotool {

struct CommandLine {
  std::vector<std::string> operands;
  std::map<std::string, std::string, std::less<>> values;  // --name VALUE or --name=VALUE; the last one given wins
  std::set<std::string, std::less<>> flags;                // --name without a value

  const std::string* Value(std::string_view option) const;
  bool Flag(std::string_view option) const { return flags.contains(option); }
};

// What a command takes. operands name the operands in order: "DIR" is required,
// "[PATH]" optional and "[ENTRY...]" any number. "--" ends the options, so an
// operand may start with "-".
struct CommandSyntax {
  std::vector<std::string_view> operands;
  std::vector<std::string_view> valueOptions;  // "--screen"
  std::vector<std::string_view> flags;         // "--list"
};

// The command line, or nullopt after a usage error was printed (exit status 2).
std::optional<CommandLine> ParseCommandLine(const Command& command, const std::vector<std::string>& args,
                                            const CommandSyntax& syntax);

}  // namespace uvotool
