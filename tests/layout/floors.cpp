/*
 * Resolves paths and folders against kFloors by linear scans. A nested folder such as
 * schedule/pages wins over schedule because the longest match is taken, and the top-level folder
 * lists are the table entries that FolderOf places in no other.
 */
#include "tests/layout/floors.h"

namespace uvo::layout {

namespace {

// Matches whole path segments and excludes the folder itself, so FolderOf("schedule") is empty and
// FloorFolders keeps it.
bool LiesIn(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/';
}

}  // namespace

std::string FolderOf(std::string_view path) {
  std::string found;
  for (const Floor& floor : kFloors)
    for (const std::string& folder : floor.folders)
      if (LiesIn(path, folder) && folder.size() > found.size()) found = folder;
  return found;
}

int FloorOf(std::string_view folder) {
  for (std::size_t i = 0; i < kFloors.size(); ++i)
    for (const std::string& own : kFloors[i].folders)
      if (own == folder) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> FloorFolders() {
  std::vector<std::string> folders;
  for (const Floor& floor : kFloors)
    for (const std::string& folder : floor.folders)
      if (FolderOf(folder).empty()) folders.push_back(folder);
  return folders;
}

std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders = FloorFolders();
  std::erase_if(folders, [](const std::string& folder) { return folder.starts_with("platform/"); });
  return folders;
}

}  // namespace uvo::layout
