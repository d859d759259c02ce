// The sample device of uvo-device create: a realistic Pocket PC with documents,
// pictures, ROM and RAM files in \Windows, mail message files, the program
// installed under \Program Files, a storage card with files and the device's
// standing processes. The content is deterministic: two sample devices created
// with the same options hold identical file trees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace uvotool {

struct SampleDeviceOptions {
  int screenWidth = 240;
  int screenHeight = 320;
  int dpi = 96;
  // Host file installed as \Program Files\UVO BackUp\UVOBackup.exe; empty: a placeholder.
  std::filesystem::path program;
  // About this many bytes more, mixed as on a device in daily use: many small
  // documents and notes, mail messages with attachments (and their records),
  // pictures and media that do not compress, a few large files, and thousands
  // of contacts and appointments. 0: the sample alone.
  std::uint64_t fillBytes = 0;
  // The sizes of the RAM file system (the device's storage) and of the storage
  // card; 0: the defaults below. A size the content does not fit in is refused.
  std::uint64_t storageBytes = 0;
  std::uint64_t cardBytes = 0;
};

// A device of 2006: 128 MB of storage, made larger for the content of a fill
// to hold twice what its files take (room for as much again: the program's
// staging, a restore's unpacking), and a card of 1 GB.
inline constexpr std::uint64_t kDefaultStorageBytes = 128ull << 20;
inline constexpr std::uint64_t kDefaultCardBytes = 1ull << 30;

// The screens the system's pages are laid out for: portrait (P), landscape (L) and
// square (S) at 96 dpi, and the same shapes doubled at 192 dpi.
struct DeviceScreen {
  const char* layout;
  int width, height, dpi;
};
inline constexpr DeviceScreen kDeviceScreens[] = {{"P", 240, 320, 96},  {"L", 320, 240, 96},  {"S", 240, 240, 96},
                                                  {"P", 480, 640, 192}, {"L", 640, 480, 192}, {"S", 480, 480, 192}};
// "240x320, 320x240 or 240x240 at 96 dpi; 480x640, 640x480 or 480x480 at 192 dpi"
std::string DeviceScreensText();

inline constexpr char16_t kSampleProgramPath[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";
inline constexpr char16_t kSampleCardName[] = u"Storage Card";

// Creates the sample device in dir (which must not exist or be empty) and leaves
// it attached to this process. False with a one-line reason on failure.
bool CreateSampleDevice(const std::filesystem::path& dir, const SampleDeviceOptions& options, std::string* error);

}  // namespace uvotool
