// Extracting thousands of files into one device folder (a mail store's
// message folder) against unzip on the same archive, in the same run: every
// new file is a name missing from a folder that keeps growing, so a lookup
// that lists the folder makes the extraction quadratic. Prints the time ratio
// for each folder size; the goal is at most 2 for 8,000 files.
//
//   folder_bench [FILES...]   folder sizes (default 2000 4000 8000)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_extraction.h"
#include "bench/bench_support.h"
#include "tests/support/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace uvo::bench;

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 4000, 8000};
  for (const int files : sizes) {
    uvo::test::TempDevice device;
    const fs::path fsRoot = device.root() / "fs";
    const fs::path host = device.root() / "host";
    fs::create_directories(host / "tree" / "Messages");
    for (int i = 0; i < files; ++i) {
      std::ofstream(host / "tree" / "Messages" / ("MSG" + std::to_string(100000 + i) + ".eml"))
          << "Subject: message " << i << "\r\n\r\nA short message body.\r\n";
    }
    TimeCommand("cd '" + (host / "tree").string() + "' && zip -q -r '" + (fsRoot / "mail.zip").string() +
                "' Messages");
    double ours = 1e9, reference = 1e9;
    for (int round = 0; round < 2; ++round) {
      std::error_code ec;
      fs::remove_all(fsRoot / "Restore", ec);
      fs::remove_all(host / "unzipped", ec);
      fs::create_directories(fsRoot / "Restore");
      const auto start = Clock::now();
      if (uvo::ExtractArchive(u"\\mail.zip", u"\\Restore", false) != 1) {
        std::fprintf(stderr, "folder_bench: extraction reported a failure\n");
        return 1;
      }
      ours = std::min(ours, Seconds(start));
      reference = std::min(reference, TimeCommand("unzip -q '" + (fsRoot / "mail.zip").string() + "' -d '" +
                                                  (host / "unzipped").string() + "'"));
    }
    std::printf("%5d files in one folder: ours %.3f s, unzip %.3f s, time ratio %.2f (goal <= 2)\n", files, ours,
                reference, ours / reference);
  }
  return 0;
}
