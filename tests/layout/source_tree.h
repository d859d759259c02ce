// Reading the project's source tree for the layout checks: file text, which
// files are test code, the system's source files, and small trees written for
// the checks' own tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace uvo::layout {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file);

// Test code may set up devices from the host and use the tools' fixtures:
// unit tests, their helpers and the fixtures kept in testdata/.
bool IsTestCode(const fs::path& relative);

// Calls visit with the path relative to root of every .h and .cpp file below
// each of folders that exists, in a stable order.
void ForEachSourceFile(const fs::path& root, std::span<const std::string> folders,
                       const std::function<void(const fs::path& relative)>& visit);

// A new folder below the test's temporary folder holding files (path ->
// text); removed with the object.
class TempTree {
 public:
  explicit TempTree(const std::map<std::string, std::string>& files);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// One line each, for a test's failure message.
std::string Lines(const std::vector<std::string>& lines);

}  // namespace uvo::layout
