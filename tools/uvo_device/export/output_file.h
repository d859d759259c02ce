// A file the export writes on the host, through a large buffer: writes after a
// failure do nothing, and Close tells whether every byte reached the file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace uvotool {

class OutputFile {
 public:
  // Creates the file, replacing none: the export writes into an empty folder.
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes);
  bool ok() const { return error_.empty(); }
  // Closes the file; false with error() set when anything failed.
  bool Close();
  // "contacts.vcf cannot be written: No space left on device"
  const std::string& error() const { return error_; }

 private:
  void Fail();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace uvotool
