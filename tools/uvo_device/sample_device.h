// The sample device of uvo-device create: a realistic Pocket PC with documents,
// pictures, ROM and RAM files in \Windows, mail message files, the program
// installed under \Program Files, a storage card with files and the device's
// standing processes. The content is deterministic: two sample devices created
// with the same options hold identical file trees.
#pragma once

#include <filesystem>
#include <string>

namespace uvotool {

struct SampleDeviceOptions {
  int screenWidth = 240;
  int screenHeight = 320;
  int dpi = 96;
  // Host file installed as \Program Files\UVO BackUp\UVOBackup.exe; empty: a placeholder.
  std::filesystem::path program;
};

inline constexpr char16_t kSampleProgramPath[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
inline constexpr char16_t kSampleCardName[] = u"Storage Card";

// Creates the sample device in dir (which must not exist or be empty) and leaves
// it attached to this process. False with a one-line reason on failure.
bool CreateSampleDevice(const std::filesystem::path& dir, const SampleDeviceOptions& options, std::string* error);

}  // namespace uvotool
