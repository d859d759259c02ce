/*
 * Turns the arguments of a command into operands, option values and flags in one pass, then checks
 * the number of operands against the syntax. A refusal goes through UsageError and returns
 * nullopt, so a caller that gets a line back can index its required operands without a check.
 */
#include "tools/uvo_device/command_line.h"

#include <algorithm>

namespace uvotool {

const std::string* CommandLine::Value(std::string_view option) const {
  auto it = values.find(option);
  return it == values.end() ? nullptr : &it->second;
}

std::optional<CommandLine> ParseCommandLine(const Command& command, const std::vector<std::string>& args,
                                            const CommandSyntax& syntax) {
  auto takes = [](const std::vector<std::string_view>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an operand, and after "--" so does everything.
    if (optionsEnded || !arg.starts_with("-") || arg == "-") {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (takes(syntax.valueOptions, name)) {
      if (equals != std::string::npos) {
        line.values[name] = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it stands, even when it starts with "-"; ++i keeps the
        // loop from reading it again.
        line.values[name] = args[++i];
      } else {
        UsageError(command, name + " needs a value");
        return std::nullopt;
      }
    } else if (takes(syntax.flags, name) && equals == std::string::npos) {
      line.flags.insert(name);
    } else {
      UsageError(command, takes(syntax.flags, name) ? name + " takes no value" : "unknown option '" + arg + "'");
      return std::nullopt;
    }
  }
  // With {"DIR", "[PROGRAM]"} one operand is required and two are the most; a name ending in
  // "...]" lifts the upper limit.
  std::size_t required = 0;
  bool unlimited = false;
  for (std::string_view operand : syntax.operands) {
    if (!operand.starts_with("[")) ++required;
    if (operand.ends_with("...]")) unlimited = true;
  }
  if (line.operands.size() < required) {
    UsageError(command, "missing " + std::string(syntax.operands[line.operands.size()]));
    return std::nullopt;
  }
  if (!unlimited && line.operands.size() > syntax.operands.size()) {
    UsageError(command, "unexpected argument '" + line.operands[syntax.operands.size()] + "'");
    return std::nullopt;
  }
  return line;
}

}  // namespace uvotool
