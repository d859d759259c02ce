/*
 * Writes a new file on the host through a 1 MiB buffer and remembers the first failure, which
 * turns later writes into no-ops.
 */
#include "tools/uvo_device/export/output_file.h"

#include <cerrno>
#include <cstring>

namespace uvotool {

// The 'x' makes fopen fail if the file already exists.
OutputFile::OutputFile(const std::filesystem::path& path) : path_(path), file_(std::fopen(path.c_str(), "wbx")) {
  if (file_ == nullptr) {
    Fail();
  } else {
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::Fail() {
  if (error_.empty()) error_ = path_.filename().string() + " cannot be written: " + std::strerror(errno);
}

void OutputFile::Write(std::string_view bytes) {
  if (!ok() || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail();
}

bool OutputFile::Close() {
  // Buffered bytes may only reach the disk here, so a full disk can first show up in fclose.
  if (file_ && std::fclose(file_) != 0) Fail();
  file_ = nullptr;
  return ok();
}

}  // namespace uvotool
