// Host-only: resource images as the platform loads them: the program's linked resources,
// libraries from host files and in-memory modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/resources.h"

namespace ce::host {

// Entries of a .res image, as compiled by windres -O res.
struct ResourceEntry {
  NameOrOrdinal type;
  NameOrOrdinal name;
  std::uint16_t language = 0;
  std::span<const std::uint8_t> data;
};
// Reads every entry of a .res image; nullopt when it is damaged.
std::optional<std::vector<ResourceEntry>> ParseResFile(std::span<const std::uint8_t> bytes);

// The name of the dialog resource whose bytes start at data, or empty.
std::u16string DialogResourceName(const std::uint8_t* data);

// Makes bytes the program's resources (the build's generated code calls this
// at start-up); the bytes must outlive the process.
void RegisterProgramResources(std::span<const std::uint8_t> resFile);
// Loads a resource library from a host file, with LoadLibrary's results.
ModuleHandle LoadLibraryFromHost(const std::filesystem::path& hostFile);
// A module over bytes that outlive it (tests, in-memory resources).
ModuleHandle ModuleFromBytes(std::vector<std::uint8_t> resFile);

}  // namespace ce::host
