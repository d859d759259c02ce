// The system's code reaches the device only through the platform's public
// headers: no host system header, no ce::host, and no platform header that
// declares host-only parts or pulls in one that does. These tests read the
// source tree and name every file that breaks the rule, with the include chain
// that led there.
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
// namespaces it declares or uses.
std::vector<std::string> OwnFaults(const std::string& text) {
  static const std::regex hostInclude(R"(#\s*include\s*<(unistd\.h|fcntl\.h|sys/[^>]+)>)");
  static const std::regex hostNamespace(R"(namespace\s+(ce::)?host\b|\b(ce::)?host::)");
  std::vector<std::string> faults;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), hostInclude); it != std::sregex_iterator(); ++it)
    faults.push_back("includes <" + (*it)[1].str() + ">");
  if (std::regex_search(text, hostNamespace)) faults.push_back("declares or uses ce::host");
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
      for (const std::string& fault : OwnFaults(text)) faults.push_back(header + ": " + fault);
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
    for (const std::string& fault : OwnFaults(text)) all.push_back(relative.generic_string() + ": " + fault);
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
  });
  std::vector<std::string> faults = SystemCodeFaults(tree.root());
  std::sort(faults.begin(), faults.end());
  const std::vector<std::string> expected = {
      "app/indirect.h -> platform/ui/leaky.h: includes <sys/stat.h>",
      "app/indirect.h -> platform/ui/wrapper.h -> platform/kernel/files_host.h: declares or uses ce::host",
      "archive/raw.cpp: includes <fcntl.h>",
      "archive/raw.cpp: includes <unistd.h>",
      "engine/uses_host.cpp: declares or uses ce::host",
      "wizard/direct.cpp -> platform/kernel/files_host.h: declares or uses ce::host",
  };
  EXPECT_EQ(faults, expected) << Lines(faults);
}

}  // namespace
}  // namespace uvo::layout
