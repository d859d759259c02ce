// uvo-device: creates, runs and inspects simulated Pocket PC devices and backup files.
//
// Exit status: 0 done, 1 the command failed (the reason is printed), 2 the command
// line is wrong; "help" and "--help" print to standard output, errors to standard error.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/uvo_device/command.h"

namespace uvotool {
namespace {

// The list is a local static, built on the first call. CommandRegistration objects constructed
// before main, in whatever order their source files are initialised, thus find it ready.
// PrintOverview and FindCommand hand out pointers into the vector, so nothing may be registered
// while such a pointer is in use.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// The help lists commands by what they work on; a command missing here is listed last.
struct Group {
  const char* heading;
  // Matched exactly against Command::name. A name here that no command has registered is passed
  // over without a message.
  std::vector<std::string_view> commands;
};
const Group kGroups[] = {
    {"Devices (DIR is the device's folder on this computer)",
     {"create", "status", "clock", "reset", "run", "registry", "dump", "copy", "diff"}},
    {"Backup files (FILE is a backup executable or a ZIP archive on this computer)", {"inspect", "verify", "extract", "export"}},
    {"Pictures", {"gallery"}},
};

void PrintCommandLine(std::FILE* out, const Command& c) {
  std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
}

void PrintOverview(std::FILE* out) {
  std::fprintf(out,
               "usage: uvo-device COMMAND [ARGUMENTS]\n"
               "\n"
               "uvo-device makes and examines simulated Pocket PC devices and the backup files\n"
               "that UVO BackUp writes. A device is a folder on this computer holding the\n"
               "device's files, storage cards, registry, clock and processes; \"create\" makes one.\n");
  std::vector<const Command*> listed;
  for (const Group& group : kGroups) {
    std::fprintf(out, "\n%s:\n", group.heading);
    for (std::string_view name : group.commands) {
      // Searching the registry once per listed name makes the help follow the order of kGroups,
      // not the order of registration.
      for (const Command& c : Registry()) {
        if (c.name != name) continue;
        PrintCommandLine(out, c);
        listed.push_back(&c);
      }
    }
  }
  std::vector<const Command*> others;
  for (const Command& c : Registry()) {
    // Compares addresses, not names: listed points at the very elements of Registry().
    if (std::find(listed.begin(), listed.end(), &c) == listed.end()) others.push_back(&c);
  }
  if (!others.empty()) {
    // Registration order can differ between builds, so the leftover commands are sorted by name to
    // keep the output stable.
    std::sort(others.begin(), others.end(), [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
    std::fprintf(out, "\nMore:\n");
    for (const Command* c : others) PrintCommandLine(out, *c);
  }
  std::fprintf(out,
               "\n"
               "Device paths (PATH) are written as the device writes them, \\My Documents\\a.doc;\n"
               "/My Documents/a.doc is the same path. Quote them for the shell.\n"
               "\n"
               "Exit status: 0 done, 1 the command failed (the reason is printed), 2 the command\n"
               "line is wrong.\n"
               "\n"
               "\"uvo-device help COMMAND\" or \"uvo-device COMMAND --help\" shows a command's\n"
               "arguments, options and an example.\n");
}

void PrintCommandHelp(const Command& c) {
  std::string summary = c.summary;
  // The summary stands in lower case in the command list and opens a sentence here. The cast to
  // unsigned char is needed because toupper is undefined for negative char values.
  if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::printf("usage: uvo-device %s %s\n\n%s.\n", c.name, c.usage, summary.c_str());
  // details may be null; usage and summary may not.
  if (c.details) std::printf("\n%s", c.details);
}

const Command* FindCommand(std::string_view name) {
  for (const Command& c : Registry()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

int UnknownCommand(const std::string& name) {
  std::fprintf(stderr, "uvo-device: '%s' is no command; \"uvo-device help\" lists them\n", name.c_str());
  return 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

// Returns the exit status 2, so a command can end with "return UsageError(...)".
int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "uvo-device %s: %s\nusage: uvo-device %s %s\n(\"uvo-device help %s\" tells more)\n",
               command.name, message.c_str(), command.name, command.usage, command.name);
  return 2;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintOverview(stderr);
    return 2;
  }
  // Tested before the lookup, so a command registered under the name "help" could not be reached.
  if (args[0] == "help" || IsHelp(args[0])) {
    if (args.size() == 1) {
      PrintOverview(stdout);
      return 0;
    }
    const Command* command = FindCommand(args[1]);
    if (!command) return UnknownCommand(args[1]);
    // Checked after the lookup, so "help nosuch extra" reports the unknown command first.
    if (args.size() > 2) return UsageError(*command, "help takes one command name");
    PrintCommandHelp(*command);
    return 0;
  }
  const Command* command = FindCommand(args[0]);
  if (!command) return UnknownCommand(args[0]);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // A help request anywhere among the arguments wins, and the command does not run, even when the
  // word was meant as an option's value. After "--" arguments are left alone: "run -- --help"
  // reaches the command's run function with both words still in rest.
  for (const std::string& arg : rest) {
    if (arg == "--") break;
    if (IsHelp(arg)) {
      PrintCommandHelp(*command);
      return 0;
    }
  }
  // The command's own return value becomes the exit status of the process.
  return command->run(rest);
}

}  // namespace uvotool

int main(int argc, char** argv) { return uvotool::Main(std::vector<std::string>(argv + 1, argv + argc)); }
