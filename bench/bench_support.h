// What the benchmarks share: the device tree they work on (thousands of small
// documents of compressible text, incompressible pictures and a few large
// volume files, deterministic for a given size), timing a reference command,
// and the process's peak memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace uvo::bench {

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
