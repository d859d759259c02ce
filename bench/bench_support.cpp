/*
 * Makes the trees the benchmarks work on and takes their times and peak memory. MakeFilledDevice
 * has a child process create a sample device, then attaches and counts it in this process;
 * BuildTree writes its files itself from a fixed random seed. A file that cannot be opened or a
 * command that fails ends the process, while a device that cannot be made is reported to the
 * caller as nullopt.
 */
#include "bench/bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/kernel/device_image.h"
#include "tools/uvo_device/sample_device.h"

namespace uvo::bench {

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

std::optional<std::size_t> MakeFilledDevice(const fs::path& dir, std::uint64_t megabytes, const char* benchName) {
  const pid_t child = fork();
  if (child == 0) {
    uvotool::SampleDeviceOptions options;
    options.fillBytes = megabytes << 20;
    std::string error;
    if (!uvotool::CreateSampleDevice(dir, options, &error)) {
      std::fprintf(stderr, "%s: %s\n", benchName, error.c_str());
      // _exit leaves out the exit handlers and output buffers copied from the parent, which would
      // otherwise run or be printed twice.
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  // A negative child is tested first, as waitpid would take -1 to mean any child. A status of 0
  // means a normal exit with code 0, so a child killed by a signal counts as failed too.
  if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return std::nullopt;
  std::string error;
  // Attaching changes the state of the process that does it, so it cannot be left to the child.
  if (!ce::host::AttachDevice(dir, &error)) {
    std::fprintf(stderr, "%s: %s\n", benchName, error.c_str());
    return std::nullopt;
  }
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "fs")) {
    if (!e.is_regular_file()) continue;
    ++files;
    bytes += e.file_size();
  }
  std::printf("device: %zu files, %.1f MB\n", files, static_cast<double>(bytes) / (1 << 20));
  return files;
}

// Text-like documents (compressible), random pictures, and volumes of records
// with repeated structure and random fields.
std::uint64_t BuildTree(const fs::path& root, std::uint64_t megabytes, std::size_t& files) {
  // The standard fixes this generator's sequence for a given seed. Sizes and choices use plain
  // remainders, as the library's distributions may differ between implementations.
  std::mt19937_64 random(2006);
  static const char* const kWords[] = {"backup", "restore", "device", "contact", "meeting", "report", "the",
                                       "pocket", "message", "volume", "and",     "of",      "schedule"};
  std::uint64_t total = 0;
  const std::uint64_t budget = megabytes << 20;
  auto make = [&](const fs::path& path, std::string bytes) {
    fs::create_directories(path.parent_path());
    total += bytes.size();
    ++files;
    WriteFile(path, bytes);
  };
  // A quarter in 4,000+ documents of 2 to 40 KB in 40 folders.
  for (int i = 0; total < budget / 4; ++i) {
    std::string text;
    const std::size_t size = 2048 + random() % (38 * 1024);
    while (text.size() < size) {
      text += kWords[random() % std::size(kWords)];
      text += (random() % 12 == 0) ? ".\r\n" : " ";
    }
    make(root / "My Documents" / ("Folder " + std::to_string(i % 40)) / ("Document " + std::to_string(i) + ".doc"),
         text);
  }
  // Half in pictures of 100 to 600 KB.
  for (int i = 0; total < budget * 3 / 4; ++i) {
    std::string picture(100 * 1024 + random() % (500 * 1024), '\0');
    // Filled eight bytes at a time; when the size is no multiple of 8, the last one to seven bytes
    // stay zero.
    for (std::size_t at = 0; at + 8 <= picture.size(); at += 8) {
      const std::uint64_t v = random();
      std::memcpy(&picture[at], &v, 8);
    }
    make(root / "My Documents" / "My Pictures" / ("IMG_" + std::to_string(1000 + i) + ".jpg"), picture);
  }
  // The rest in four volume files.
  for (int i = 0; i < 4; ++i) {
    std::string volume;
    // Each volume takes an even share of what is left. The min keeps the unsigned subtraction from
    // wrapping when the pictures overshoot: with 1 MB, a last picture begun just below 786432
    // bytes can carry total past 1048576, and then four empty volumes are written.
    const std::uint64_t size = (budget - std::min(budget, total)) / static_cast<std::uint64_t>(4 - i);
    while (volume.size() < size) {
      volume += "RECORD\x01\x00\x00\x00" + std::to_string(volume.size());
      for (int k = 0; k < 24; ++k) volume.push_back(static_cast<char>(random() % 7 == 0 ? random() : 0));
    }
    make(root / ("volume" + std::to_string(i) + ".vol"), volume);
  }
  return total;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::fprintf(stderr, "bench: '%s' failed with %d\n", command.c_str(), status);
    std::exit(1);
  }
  return Seconds(start);
}

long PeakKilobytes(int who) {
  rusage usage{};
  getrusage(who, &usage);
  // Linux gives this in KB. It is a high-water mark that never falls, so a later reading shows
  // growth only beyond the earlier peak.
  return usage.ru_maxrss;
}

}  // namespace uvo::bench
