/*
 * Runs ProgramImageSize on the test's own executable, held in memory, and on altered copies of it.
 * ImageSizeOf answers the reads from a byte vector, so a case is made by appending, cutting or
 * patching bytes. The expected size relies on the executable ending where its headers say.
 */
#include "platform/kernel/program_image.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::byte> OwnFile() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::byte> file(bytes.size());
  std::memcpy(file.data(), bytes.data(), bytes.size());
  return file;
}

std::optional<std::uint64_t> ImageSizeOf(const std::vector<std::byte>& file) {
  return ce::ProgramImageSize([&file](std::uint64_t offset, std::span<std::byte> bytes) {
    // The first test keeps the subtraction from going below zero; the second avoids adding offset
    // and size, which could wrap.
    if (offset > file.size() || bytes.size() > file.size() - offset) return false;
    std::memcpy(bytes.data(), file.data() + offset, bytes.size());
    return true;
  });
}

// The test program is itself a program file: its image is the whole file, and
// whatever is added behind it or cut from it shows against that size.
TEST(ProgramImage, IsTheProgramFileWithoutWhatFollowsIt) {
  const std::vector<std::byte> own = OwnFile();
  // An unreadable /proc/self/exe gives an empty vector, which stops the test here.
  ASSERT_GT(own.size(), 1000u);
  EXPECT_EQ(ImageSizeOf(own), own.size());

  std::vector<std::byte> added = own;
  added.resize(own.size() + 5000, std::byte{0x50});
  EXPECT_EQ(ImageSizeOf(added), own.size());
}

TEST(ProgramImage, NoSizeForWhatIsNoWholeProgram) {
  const std::vector<std::byte> own = OwnFile();
  struct Case {
    const char* what;
    std::vector<std::byte> file;
  };
  // The one-byte cut gives nullopt only if the lost byte belongs to a header table, since contents
  // are not read. The 40-byte cut ends inside the 64-byte ELF header.
  std::vector<Case> cases = {
      {"cut by one byte", {own.begin(), own.end() - 1}},
      {"cut inside the headers", {own.begin(), own.begin() + 40}},
      {"empty", {}},
      {"a ZIP archive", {std::byte{'P'}, std::byte{'K'}, std::byte{3}, std::byte{4}}},
  };
  std::vector<std::byte> other = own;
  other[4] = std::byte{ELFCLASS32};  // a 32-bit program is not of this platform
  cases.push_back({"another class", other});
  std::vector<std::byte> wrapping = own;
  // Only 10 bytes remain above this offset, so even one 64-byte section header wraps.
  const std::uint64_t far = UINT64_MAX - 10;
  std::memcpy(wrapping.data() + offsetof(Elf64_Ehdr, e_shoff), &far, sizeof far);
  cases.push_back({"a section table past the largest offset", wrapping});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ImageSizeOf(c.file), std::nullopt);
  }
}

}  // namespace
