/*
 * Lists and reads source files below a root folder, and writes small trees that the same functions
 * can walk. ForEachSourceFile hands out paths relative to root, which is the form IsTestCode
 * judges, so a visitor joins them to root again before calling ReadText. A TempTree's root can
 * take the place of the real one.
 */
#include "tests/layout/source_tree.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace uvo::layout {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsTestCode(const fs::path& relative) {
  // Only the folders are compared: a/testdata/x.h counts as test code, a/testdata.h does not.
  for (const fs::path& part : relative.parent_path())
    if (part == "testdata") return true;
  const std::string stem = relative.stem().string();
  return stem.ends_with("_test") || stem.ends_with("_test_support");
}

void ForEachSourceFile(const fs::path& root, std::span<const std::string> folders,
                       const std::function<void(const fs::path& relative)>& visit) {
  for (const std::string& folder : folders) {
    if (!fs::exists(root / folder)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& file = entry.path();
      if (entry.is_regular_file() && (file.extension() == ".cpp" || file.extension() == ".h"))
        files.push_back(fs::relative(file, root));
    }
    // Directory iteration has no defined order, so paths are sorted within each folder; the
    // folders themselves keep the caller's order.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) visit(file);
  }
}

TempTree::TempTree(const std::map<std::string, std::string>& files) {
  std::string pattern = ::testing::TempDir() + "uvo-layout-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
  root_ = pattern;
  for (const auto& [path, text] : files) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
}

TempTree::~TempTree() { fs::remove_all(root_); }

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace uvo::layout
