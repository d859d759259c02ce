// The size of a test device's main storage, set in its device.ini so that a
// given amount of it is free: the way the tests make a nearly full device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace uvo::test {

// Sets the main storage's size to what the device's files take plus bytes.
inline void SetFreeStorage(const std::filesystem::path& device, std::uintmax_t bytes) {
  std::uintmax_t used = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(device / "fs"))
    if (entry.is_regular_file()) used += entry.file_size();
  std::ifstream in(device / "device.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), {});
  const std::size_t at = ini.find("ram_capacity=");
  ASSERT_NE(at, std::string::npos) << ini;
  ini.replace(at, ini.find('\n', at) - at, "ram_capacity=" + std::to_string(used + bytes));
  std::ofstream(device / "device.ini") << ini;
}

}  // namespace uvo::test
