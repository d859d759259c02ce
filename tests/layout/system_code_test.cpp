// The system's code reaches the device only through the platform's public
// headers: no host system header, no ce::host, and no platform header that
// declares host-only parts or pulls in one that does. Nor does it reach the
// host's files, threads, locks, environment, clock or entropy through the
// standard library: the platform's kernel offers each (files, threads and
// critical sections, the clock, random bytes), and the platform's own headers
// may build on the standard ones. Atomics are the language's, not the host's,
// and stay allowed. These tests read the source tree and name every file that
// breaks the rule, with the include chain that led there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/layout/floors.h"
#include "tests/layout/source_tree.h"

namespace uvo::layout {
namespace {

// What one file breaks by itself: host system headers it includes and host
// namespaces it declares or uses; for a file of the system's own (not a
// platform header), also the standard library's host facilities.
std::vector<std::string> OwnFaults(const std::string& text, bool systemFile) {
  static const std::regex hostInclude(R"(#\s*include\s*<(unistd\.h|fcntl\.h|sys/[^>]+)>)");
  static const std::regex hostNamespace(R"(namespace\s+(ce::)?host\b|\b(ce::)?host::)");
  static const std::regex facilityInclude(
      R"(#\s*include\s*<(filesystem|fstream|thread|mutex|shared_mutex|condition_variable|future)>)");
  static const std::regex facilityCall(
      R"(\b((std::)?(getenv|secure_getenv|fopen|freopen|tmpfile|tmpnam)\s*\(|(std::)?time\s*\(\s*(nullptr|NULL|0)?\s*\)|std::random_device|std::this_thread\b))");
  std::vector<std::string> faults;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), hostInclude); it != std::sregex_iterator(); ++it)
    faults.push_back("includes <" + (*it)[1].str() + ">");
  if (std::regex_search(text, hostNamespace)) faults.push_back("declares or uses ce::host");
  if (!systemFile) return faults;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), facilityInclude); it != std::sregex_iterator(); ++it)
    faults.push_back("includes <" + (*it)[1].str() + ">");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), facilityCall); it != std::sregex_iterator(); ++it) {
    std::string call = (*it)[1].str();
    call = call.substr(0, call.find_first_of(" ("));
    faults.push_back("uses the host's " + call);
  }
  return faults;
}

std::vector<std::string> PlatformIncludes(const std::string& text) {
  static const std::regex include(R"re(#\s*include\s*"(platform/[^"]+)")re");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), include); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

// Every fault of the system's code below root, one line each:
// "app/a.cpp -> platform/x.h: declares or uses ce::host".
std::vector<std::string> SystemCodeFaults(const fs::path& root) {
  std::map<std::string, std::vector<std::string>> headerFaults;  // platform header -> faults, transitively
  std::set<std::string> visiting;
  auto faultsOf = [&](auto& self, const std::string& header) -> const std::vector<std::string>& {
    if (auto known = headerFaults.find(header); known != headerFaults.end()) return known->second;
    std::vector<std::string> faults;
    if (visiting.insert(header).second) {
      const std::string text = ReadText(root / header);
      for (const std::string& fault : OwnFaults(text, false)) faults.push_back(header + ": " + fault);
      for (const std::string& included : PlatformIncludes(text))
        for (const std::string& fault : self(self, included)) faults.push_back(header + " -> " + fault);
      visiting.erase(header);
    }
    return headerFaults[header] = std::move(faults);
  };

  std::vector<std::string> all;
  ForEachSourceFile(root, SystemFolders(), [&](const fs::path& relative) {
    if (IsTestCode(relative)) return;
    const std::string text = ReadText(root / relative);
    for (const std::string& fault : OwnFaults(text, true)) all.push_back(relative.generic_string() + ": " + fault);
    for (const std::string& included : PlatformIncludes(text))
      for (const std::string& fault : faultsOf(faultsOf, included))
        all.push_back(relative.generic_string() + " -> " + fault);
  });
  return all;
}

TEST(SystemCode, IncludesNoHostHeadersAndUsesNoHostNamespace) {
  const std::vector<std::string> faults = SystemCodeFaults(UVO_SOURCE_DIR);
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

// The check itself, on a small tree holding each kind of fault once.
TEST(SystemCode, TheCheckFindsEachKindOfFault) {
  const TempTree tree({
      {"platform/kernel/files.h", "#pragma once\n#include \"platform/kernel/types.h\"\n"},
      {"platform/kernel/types.h", "#pragma once\nnamespace ce {}\n"},
      {"platform/kernel/files_host.h", "#include \"platform/kernel/files.h\"\nnamespace ce::host {}\n"},
      {"platform/ui/leaky.h", "#include <sys/stat.h>\n"},
      {"platform/ui/wrapper.h", "#include \"platform/kernel/files_host.h\"\n"},
      {"archive/clean.cpp", "#include <vector>\n#include \"platform/kernel/files.h\"\n"},
      {"archive/raw.cpp", "#include <unistd.h>\n#include <fcntl.h>\n"},
      {"engine/uses_host.cpp", "void F() { ce::host::Attach(); }\n"},
      {"wizard/direct.cpp", "#include \"platform/kernel/files_host.h\"\n"},
      {"app/indirect.h", "#include \"platform/ui/wrapper.h\"\n#include \"platform/ui/leaky.h\"\n"},
      {"app/app_test.cpp", "#include <unistd.h>\nnamespace ce::host {}\n"},
      {"dialogkit/testdata/fixture.h", "#include \"platform/kernel/files_host.h\"\n"},
      {"archive/zip_test_support.h", "#include <sys/stat.h>\n"},
      {"tools/tool.cpp", "#include <unistd.h>\n"},
      {"platform/kernel/threads.h", "#pragma once\n#include <mutex>\n#include <thread>\n"},
      {"archive/locks.cpp", "#include <atomic>\n#include <mutex>\n#include \"platform/kernel/threads.h\"\n"},
      {"profile/env.cpp", "const char* home = getenv(\"HOME\"); // the local time (UTC)\n"},
      {"engine/io.cpp", "#include <fstream>\nFILE* f = std::fopen(\"x\", \"r\");\nauto t = time(nullptr);\n"},
      {"wizard/seed.cpp", "std::random_device device;\nvoid F() { std::this_thread::yield(); }\n"},
  });
  std::vector<std::string> faults = SystemCodeFaults(tree.root());
  std::sort(faults.begin(), faults.end());
  const std::vector<std::string> expected = {
      "app/indirect.h -> platform/ui/leaky.h: includes <sys/stat.h>",
      "app/indirect.h -> platform/ui/wrapper.h -> platform/kernel/files_host.h: declares or uses ce::host",
      "archive/locks.cpp: includes <mutex>",
      "archive/raw.cpp: includes <fcntl.h>",
      "archive/raw.cpp: includes <unistd.h>",
      "engine/io.cpp: includes <fstream>",
      "engine/io.cpp: uses the host's std::fopen",
      "engine/io.cpp: uses the host's time",
      "engine/uses_host.cpp: declares or uses ce::host",
      "profile/env.cpp: uses the host's getenv",
      "wizard/direct.cpp -> platform/kernel/files_host.h: declares or uses ce::host",
      "wizard/seed.cpp: uses the host's std::random_device",
      "wizard/seed.cpp: uses the host's std::this_thread",
  };
  EXPECT_EQ(faults, expected) << Lines(faults);
}

}  // namespace
}  // namespace uvo::layout
