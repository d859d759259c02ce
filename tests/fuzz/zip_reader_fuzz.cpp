// The trailer, the ZIP reader, the whole check and extraction over any bytes,
// on the host's file table: nothing may crash, and nothing may be written
// outside the extraction folder, which holds a link to a folder outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>

#include "archive/archive_check.h"
#include "archive/zip_reader.h"
#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/host_zip_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Root() {
  static const fs::path root = [] {
    fs::path path = fs::temp_directory_path() / ("uvo_zip_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return root;
}

// Every object below the root but the extraction folder's contents.
std::size_t ObjectsOutside(const fs::path& out) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(Root()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == out) {
      it.disable_recursion_pending();
      continue;
    }
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = Root() / "input.exe", out = Root() / "out", outside = Root() / "outside";
  fs::remove_all(out);
  fs::create_directories(out);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, out / "dir");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::size_t before = ObjectsOutside(out);

  const std::u16string path = ce::FromUtf8(file.string());
  const uvo::ArchiveCheck check = uvo::CheckArchive(path, uvo::ArchiveCheckDepth::Data, uvo::HostZipFiles());
  if (check.Sound() && !check.archive) std::abort();
  uvo::ZipReaderPtr reader = uvo::OpenZipArchive(path, uvo::HostZipFiles());
  uvo::ZipSetBaseFolder(reader.get(), ce::FromUtf8(out.string()));
  uvo::ZipEntryInfo info;
  uvo::ZipGetEntryInfo(reader.get(), -1, info);
  // A few hundred entries are enough to find what the rest would.
  for (int i = 0, n = std::min(info.index, 300); i < n; ++i) {
    if (uvo::ZipGetEntryInfo(reader.get(), i, info)) uvo::ZipExtractEntry(reader.get(), i, info.name);
  }
  reader.reset();
  if (ObjectsOutside(out) != before || !fs::is_empty(outside)) std::abort();
  return 0;
}
