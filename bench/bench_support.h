// What the benchmarks share: the device tree they work on (thousands of small
// documents of compressible text, incompressible pictures and a few large
// volume files, deterministic for a given size), timing a reference command,
// and the process's peak memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace uvo::bench {

// Makes the sample device filled with about megabytes MB at dir, as uvo-device
// create --fill does, and attaches it; prints its files and size. It is made
// in a child process, so that the benchmark's peak memory is its own work's.
// Gives the number of its files; nullopt, with a message that names the
// benchmark, when it cannot be made.
std::optional<std::size_t> MakeFilledDevice(const std::filesystem::path& dir, std::uint64_t megabytes, const char* benchName);

// Writes a tree of about megabytes MB below root (My Documents/..., and the
// volumes volume0.vol to volume3.vol in root itself). Returns the bytes written
// and adds the number of files to files.
std::uint64_t BuildTree(const std::filesystem::path& root, std::uint64_t megabytes, std::size_t& files);

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since);

// Runs a shell command and gives its time in seconds; ends the benchmark when it fails.
double TimeCommand(const std::string& command);

// Peak resident memory in KB of RUSAGE_SELF or RUSAGE_CHILDREN.
long PeakKilobytes(int who);

}  // namespace uvo::bench
