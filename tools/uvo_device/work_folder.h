// A temporary host folder for a command's work (unpacked backup pieces),
// removed with its contents when the object goes, however the command ends
// short of the process being killed.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace uvotool {

class WorkFolder {
 public:
  // Creates a new folder in the host's temporary folder, named prefix and six
  // random characters; path() is empty when it cannot be made.
  explicit WorkFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace uvotool
