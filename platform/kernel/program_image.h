// The size of a program file's image: what the loader and the linker put in
// the file (its headers, every segment, every section and the section table).
// Bytes behind the image belong to no program; a backup executable carries its
// archive there, and a file with other bytes there was cut or added to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace ce {

// Reads `bytes.size()` bytes at `offset` of the file examined; false when they
// cannot all be read.
using ProgramReadAt = std::function<bool(std::uint64_t offset, std::span<std::byte> bytes)>;

// The image's size in bytes, or nullopt when the file does not start with a
// program of this platform or its headers cannot be read whole.
std::optional<std::uint64_t> ProgramImageSize(const ProgramReadAt& readAt);

}  // namespace ce
