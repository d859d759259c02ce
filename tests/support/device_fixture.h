// Test devices built from literals: a fresh device image in a temporary folder,
// attached to the test process for the fixture's lifetime, with files, folders,
// ROM files and storage cards described as a list of entries. Tests state the
// tree they expect in the same form and compare with ReadTree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/device_image.h"
#include "platform/kernel/types.h"

namespace uvo::test {

// One object of a device tree. A path ending in a backslash is a folder.
// Paths under \Storage Card (or another configured card) land on that card;
// rom = true puts a file under rom/ with the in-ROM attributes.
struct TreeEntry {
  std::u16string path;
  std::string content;
  std::uint32_t attributes = ce::FILE_ATTRIBUTE_ARCHIVE;
  bool rom = false;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// Prints an entry in GoogleTest's failure messages.
void PrintTo(const TreeEntry& entry, std::ostream* os);

class TempDevice {
 public:
  // Creates and attaches a device; the default config has one card "Storage Card".
  TempDevice();
  explicit TempDevice(const ce::host::DeviceConfig& config);
  ~TempDevice();  // detaches and removes the folder
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Adds the entries through the device's own file layer (attributes applied).
  void Build(std::initializer_list<TreeEntry> entries);
  void Build(const std::vector<TreeEntry>& entries);
  // Content of a device file read through the device's file layer; throws when unreadable.
  std::string ReadFile(std::u16string_view devicePath) const;

 private:
  std::filesystem::path root_;
};

// The device tree below folder as entries sorted by path (folders end in \),
// with contents and attributes as the device lists them (a plain folder is
// FILE_ATTRIBUTE_DIRECTORY); ROM files are marked rom. Files the system holds
// open are read from the host, since the device refuses them.
std::vector<TreeEntry> ReadTree(std::u16string_view folder);

// The default configuration of test devices: 240x320 at 96 dpi, one storage card.
ce::host::DeviceConfig TestDeviceConfig();

// Whether a device path names a file or folder.
bool Exists(std::u16string_view devicePath);

// Compares two byte strings, reporting sizes and the first difference instead of the bytes.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

}  // namespace uvo::test
