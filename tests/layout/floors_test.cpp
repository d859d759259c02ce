// Includes and library links point down the floors of the system's code (see
// floors.h). These tests read the source tree and name every file and line,
// and every library, that points up or across.
#include "tests/layout/floors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layout/source_tree.h"

namespace uvo::layout {
namespace {

// The slash added to each folder makes the match end at a segment: "tools/x.h" counts,
// "toolset/x.h" does not.
bool IsTestOnly(std::string_view path) {
  return std::any_of(kTestOnlyFolders.begin(), kTestOnlyFolders.end(),
                     [&](const std::string& folder) { return path.starts_with(folder + "/"); });
}

// Empty when a thing of folder `from` may use one of folder `to`, else why not.
std::string Direction(const std::string& from, const std::string& to) {
  // Sharing a folder is settled first, since two files of one folder also share a floor and would
  // otherwise be reported as going across it.
  if (to == from) return {};
  // Both folders must be in the table, because FloorOf's -1 would be used to index kFloors below.
  // The callers sort out empty folders before they call.
  const int own = FloorOf(from);
  const int used = FloorOf(to);
  // Indexes grow downwards: engine (1) may use archive (3), while schedule (3) using
  // schedule/pages (1) points up.
  if (used > own) return {};
  if (used == own) return "across its floor (" + std::string(kFloors[own].name) + ")";
  return "up to " + std::string(kFloors[used].name);
}

// "wizard/main_menu.cpp:4: includes engine/backup_engine.h, across its floor (...)".
std::vector<std::string> IncludeFaults(const fs::path& root) {
  // Only quoted includes match, with blanks allowed around the #, so headers in angle brackets are
  // not judged. The raw string needs its own delimiter because the pattern itself contains a
  // parenthesis followed by a quote.
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> faults;
  ForEachSourceFile(root, FloorFolders(), [&](const fs::path& file) {
    const std::string path = file.generic_string();
    const std::string folder = FolderOf(path);
    const std::string text = ReadText(root / file);
    // Lines are cut by hand so that the count includes blank lines and the reported number fits
    // the file. A last line without a newline ends at the text's size, and lineStart then passes
    // that size, which ends the loop.
    std::size_t lineStart = 0;
    for (int line = 1; lineStart < text.size(); ++line) {
      std::size_t lineEnd = text.find('\n', lineStart);
      if (lineEnd == std::string::npos) lineEnd = text.size();
      const std::string current = text.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 1;
      std::smatch match;
      if (!std::regex_search(current, match, include)) continue;
      const std::string target = match[1];
      std::string why;
      // This comes before the floor lookup because tests and tools are on no floor: test code may
      // include them, and other code gets the more exact message.
      if (IsTestOnly(target)) {
        if (!IsTestCode(file)) why = "test support in code that is not a test";
      } else if (const std::string targetFolder = FolderOf(target); targetFolder.empty()) {
        why = "a folder that is on no floor";
      } else {
        why = Direction(folder, targetFolder);
      }
      if (!why.empty()) faults.push_back(path + ":" + std::to_string(line) + ": includes " + target + ", " + why);
    }
  });
  return faults;
}

// What a link is judged by: the floor folder whose CMake file defines the target, and whether the
// target is a test.
struct Target {
  std::string folder;  // empty for a target of tests/ or tools/
  std::string cmakeFile;
  // Set for uvo_add_test targets and the _test twin of a uvo_module; it is what permits links to
  // targets of tests/ and tools/.
  bool test = false;
};
// Both ends are kept as the names written in CMake and looked up only after every file is read,
// since a link may come before its target's definition.
struct Link {
  std::string from;
  std::string to;
};

// Splits at any whitespace, line breaks included, so a command spread over several lines gives the
// same words as one on a single line.
std::vector<std::string> Words(std::string text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The targets the CMake files below the floors' folders, tests/ and tools/
// define, and the links they make. Quoted texts and comments are skipped.
void ReadCMakeFiles(const fs::path& root, std::map<std::string, Target>& targets, std::vector<Link>& links) {
  // Whichever starts first, a quote or a #, takes the whole match, so a # inside a quoted text
  // does not begin a comment. Removing both also keeps their parentheses away from the command
  // pattern.
  static const std::regex noise(R"re("[^"]*"|#[^\n]*)re");
  // The arguments run to the first closing parenthesis, across line breaks.
  static const std::regex command(R"re(\b(\w+)\s*\(([^)]*)\))re");
  std::vector<std::string> folders = FloorFolders();
  folders.insert(folders.end(), kTestOnlyFolders.begin(), kTestOnlyFolders.end());
  for (const std::string& top : folders) {
    // The directory iterator throws on a folder that does not exist, and the small tree of the
    // last test lacks several of the table's folders.
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.path().filename() != "CMakeLists.txt") continue;
      const std::string cmakeFile = fs::relative(entry.path(), root).generic_string();
      const std::string folder = IsTestOnly(cmakeFile) ? std::string() : FolderOf(cmakeFile);
      const std::string text = std::regex_replace(ReadText(entry.path()), noise, "");
      for (auto it = std::sregex_iterator(text.begin(), text.end(), command); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const std::vector<std::string> args = Words((*it)[2]);
        // Commands without arguments, such as endif(), have no args[0] to read.
        if (args.empty()) continue;
        const std::string& target = args[0];
        // Records the words between start and stop as links of from, beginning at index 1 to pass
        // over the target's name. An empty start collects from the beginning; an empty stop never
        // matches, as no word is empty. For uvo_module(a LIBS b TEST_LIBS c), the first call below
        // records a to b and the second a_test to c.
        auto linksAfter = [&](const std::string& from, std::string_view start, std::string_view stop) {
          bool on = start.empty();
          for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == start) on = true;
            else if (args[i] == stop) on = false;
            else if (on && args[i] != "PUBLIC" && args[i] != "PRIVATE" && args[i] != "INTERFACE")
              links.push_back({from, args[i]});
          }
        };
        // One uvo_module stands for two targets, a library and its test, so that the libraries
        // after TEST_LIBS are judged as test links and not as the library's own.
        if (name == "uvo_module") {
          targets[target] = {folder, cmakeFile, false};
          targets[target + "_test"] = {folder, cmakeFile, true};
          linksAfter(target, "LIBS", "TEST_LIBS");
          linksAfter(target + "_test", "TEST_LIBS", "");
        } else if (name == "uvo_add_test") {
          targets[target] = {folder, cmakeFile, true};
          linksAfter(target, "LIBS", "");
        } else if (name == "add_library" || name == "add_executable" || name == "uvo_add_resources") {
          // try_emplace leaves an entry that is already there, so a target recorded as a test
          // keeps its flag.
          targets.try_emplace(target, Target{folder, cmakeFile, false});
        } else if (name == "target_link_libraries") {
          linksAfter(target, "", "");
        }
      }
    }
  }
}

// "engine/CMakeLists.txt: uvo_engine links uvo_wizard (wizard), across its floor (...)".
std::vector<std::string> LinkFaults(const fs::path& root) {
  std::map<std::string, Target> targets;
  std::vector<Link> links;
  ReadCMakeFiles(root, targets, links);
  // The set sorts the messages and drops repeated ones, so the result does not depend on the order
  // in which the folders are walked.
  std::set<std::string> faults;
  for (const Link& link : links) {
    const auto from = targets.find(link.from);
    const auto to = targets.find(link.to);
    // Names that no CMake file read here defines, such as SQLite::SQLite3, are passed over, and so
    // are links made by targets of tests/ and tools/, which are on no floor.
    if (from == targets.end() || to == targets.end() || from->second.folder.empty()) continue;
    std::string why;
    // An empty folder here means a target of tests/ or tools/. It must be handled before
    // Direction, which needs a folder of the table.
    if (to->second.folder.empty()) {
      if (!from->second.test) why = "test support in a library that is not a test";
    } else {
      why = Direction(from->second.folder, to->second.folder);
    }
    if (!why.empty())
      faults.insert(from->second.cmakeFile + ": " + link.from + " links " + link.to + " (" +
                    (to->second.folder.empty() ? "tests or tools" : to->second.folder) + "), " + why);
  }
  return {faults.begin(), faults.end()};
}

TEST(Floors, EveryIncludePointsDown) {
  const std::vector<std::string> faults = IncludeFaults(UVO_SOURCE_DIR);
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

TEST(Floors, EveryLibraryLinksOnlyFloorsBelow) {
  const std::vector<std::string> faults = LinkFaults(UVO_SOURCE_DIR);
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

// The checks themselves, on a small tree holding each kind of fault once
// beside uses that are allowed.
TEST(Floors, TheChecksFindEveryIncludeAndLinkThatPointsUpOrAcross) {
  // The allowed uses guard against false alarms: a commented-out module, a quoted library name, an
  // outside library, a test using tools/, and schedule/pages including a header of schedule, which
  // lies below it.
  const TempTree tree({
      {"wizard/main_menu.cpp",
       "#include \"wizard/wizard_pages.h\"\n#include \"pagekit/page_behaviour.h\"\n"
       "#include \"engine/backup_engine.h\"\n"},
      {"schedule/pages/schedule_pages.cpp", "#include \"schedule/schedule_profile.h\"\n"},
      {"schedule/schedule_profile.cpp", "#include \"schedule/pages/schedule_pages.h\"\n"},
      {"shared/state.h", "  #  include \"app/startup.h\"\n#include \"platform/kernel/files.h\"\n"},
      {"engine/engine_test.cpp", "#include \"tools/uvo_device/sample_volumes.h\"\n"},
      {"engine/engine.cpp", "\n#include \"tests/support/device_fixture.h\"\n#include \"newroom/x.h\"\n"},
      {"engine/CMakeLists.txt",
       "# uvo_module(commented LIBS uvo_startup)\n"
       "uvo_module(uvo_engine LIBS uvo_shared uvo_wizard\n  \"uvo_startup\" TEST_LIBS uvo_sample_volumes)\n"},
      {"wizard/CMakeLists.txt", "uvo_module(uvo_wizard LIBS uvo_pagekit uvo_test_support)\n"},
      {"pagekit/CMakeLists.txt", "uvo_module(uvo_pagekit LIBS ce_ui)\n"},
      {"shared/CMakeLists.txt", "add_library(uvo_shared STATIC state.cpp)\ntarget_link_libraries(uvo_shared PUBLIC uvo_engine)\n"},
      {"app/CMakeLists.txt", "add_library(uvo_startup STATIC startup.cpp)\n"},
      {"platform/ui/CMakeLists.txt", "uvo_module(ce_ui LIBS ce_kernel SQLite::SQLite3)\n"},
      {"platform/kernel/CMakeLists.txt", "uvo_module(ce_kernel LIBS ce_objectstore)\n"},
      {"platform/objectstore/CMakeLists.txt", "uvo_module(ce_objectstore LIBS ce_kernel)\n"},
      {"platform/kernel/files.cpp", "#include \"platform/kernel/files.h\"\n#include \"platform/ui/window.h\"\n"},
      {"tools/CMakeLists.txt", "add_library(uvo_sample_volumes STATIC s.cpp)\n"},
      {"tests/support/CMakeLists.txt", "add_library(uvo_test_support STATIC f.cpp)\n"},
  });
  // IncludeFaults reports in the order of the walk, so its result is sorted before it is compared
  // with the list below.
  std::vector<std::string> includes = IncludeFaults(tree.root());
  std::sort(includes.begin(), includes.end());
  const std::vector<std::string> expectedIncludes = {
      "engine/engine.cpp:2: includes tests/support/device_fixture.h, test support in code that is not a test",
      "engine/engine.cpp:3: includes newroom/x.h, a folder that is on no floor",
      "platform/kernel/files.cpp:2: includes platform/ui/window.h, up to the platform's services",
      "schedule/schedule_profile.cpp:1: includes schedule/pages/schedule_pages.h, up to the page flows and the engines",
      "shared/state.h:1: includes app/startup.h, up to the entry point and start-up",
      "wizard/main_menu.cpp:3: includes engine/backup_engine.h, across its floor (the page flows and the engines)",
  };
  // The whole lists are compared, so a fault reported for an allowed include fails the test just
  // as a missed one does.
  EXPECT_EQ(includes, expectedIncludes) << Lines(includes);

  const std::vector<std::string> links = LinkFaults(tree.root());
  // These stand in alphabetical order, as LinkFaults already returns them sorted.
  const std::vector<std::string> expectedLinks = {
      "engine/CMakeLists.txt: uvo_engine links uvo_wizard (wizard), across its floor (the page flows and the engines)",
      "platform/kernel/CMakeLists.txt: ce_kernel links ce_objectstore (platform/objectstore), up to the platform's "
      "services",
      "shared/CMakeLists.txt: uvo_shared links uvo_engine (engine), up to the page flows and the engines",
      "wizard/CMakeLists.txt: uvo_wizard links uvo_test_support (tests or tools), test support in a library that is "
      "not a test",
  };
  EXPECT_EQ(links, expectedLinks) << Lines(links);
}

}  // namespace
}  // namespace uvo::layout
