// uvo-device extract FILE DIR [ENTRY...]: extracts all or the named entries of
// a backup executable (or a plain ZIP archive) into a host folder. A named
// entry may be a folder (what lies below it is extracted) and use / or \.
// Nothing is written when the archive as a whole is damaged, a named entry
// matches nothing, DIR cannot take files or the entries do not fit into it.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/host_backup.h"
#include "tools/uvo_device/host_zip_files.h"
#include "tools/uvo_device/progress_line.h"

namespace uvotool {
namespace {

int RunExtract(const std::vector<std::string>& args);
const Command kExtract{"extract", "FILE DIR [ENTRY...]",
                       "unpack a backup executable's entries, or the named ones, into a folder", RunExtract,
                       "Unpacks the entries of FILE into the folder DIR on this computer, made when\n"
                       "missing, with their folders below it. Without ENTRY, every entry; with them,\n"
                       "only the entries named, and everything below a named folder. Names are written\n"
                       "as \"uvo-device inspect\" lists them; / and \\ both separate folders.\n"
                       "\n"
                       "Nothing is written when the archive is damaged, a named entry matches nothing,\n"
                       "DIR cannot take files or the entries do not fit into it. A damaged entry is\n"
                       "reported and not written, and the exit status is then 1.\n"
                       "\n"
                       "example: uvo-device extract 'my-device/fs/My Documents/BackUp2006_5_14.exe' out \\\n"
                       "           'My Documents/Personal'\n"};

// A name with / between components and none at either end.
std::string Normalized(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name.back() == '/') name.pop_back();
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

bool Selects(const std::string& wanted, const std::string& entry) {
  return wanted.empty() || entry == wanted ||
         (entry.size() > wanted.size() && entry.compare(0, wanted.size(), wanted) == 0 && entry[wanted.size()] == '/');
}

// Creates dir when missing; the reason in words when it cannot take files.
bool PrepareFolder(const std::string& dir, std::string& reason) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    reason = "not a folder";
    return false;
  }
  if (!fs::create_directories(dir, error) && error) {
    reason = "cannot be created: " + error.message();
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    reason = uvo::HostZipFiles().lastError();
    return false;
  }
  return true;
}

int RunExtract(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kExtract, args, {{"FILE", "DIR", "[ENTRY...]"}, {}, {}});
  if (!line) return 2;
  const std::vector<std::string>& operands = line->operands;
  const std::string& file = operands[0];
  const std::string& dir = operands[1];
  const uvo::ArchiveCheck check = CheckHostArchive(file, uvo::ArchiveCheckDepth::Headers);
  if (!check.ArchiveSound()) {
    for (const uvo::ArchiveFinding& finding : check.damage) {
      if (finding.entry < 0) std::fprintf(stderr, "uvo-device extract: %s: %s\n", file.c_str(), finding.text.c_str());
    }
    std::fprintf(stderr, "uvo-device extract: nothing extracted\n");
    return 1;
  }
  uvo::ZipReaderPtr reader = OpenHostArchive(file);
  if (!reader) {
    std::fprintf(stderr, "uvo-device extract: %s holds no readable ZIP archive\n", file.c_str());
    return 1;
  }

  std::vector<std::string> wanted;
  for (auto it = operands.begin() + 2; it != operands.end(); ++it) wanted.push_back(Normalized(*it));
  std::vector<bool> matched(wanted.size(), false);
  std::vector<int> chosen;
  std::uint64_t total = 0;
  uvo::ZipEntryInfo info;
  for (int i = 0; i < check.entries && uvo::ZipGetEntryInfo(reader.get(), i, info); ++i) {
    const std::string name = Normalized(info.rawName);
    bool selected = wanted.empty();
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (Selects(wanted[w], name)) selected = matched[w] = true;
    }
    if (!selected) continue;
    chosen.push_back(i);
    // The check refuses sizes whose total wraps; should the file change since, the sum stops at its most.
    total = info.size > UINT64_MAX - total ? UINT64_MAX : total + info.size;
  }
  int unmatched = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (matched[w]) continue;
    std::fprintf(stderr, "uvo-device extract: no entry %s in %s\n", operands[2 + w].c_str(), file.c_str());
    ++unmatched;
  }
  if (unmatched) return 1;

  std::string reason;
  if (!PrepareFolder(dir, reason)) {
    std::fprintf(stderr, "uvo-device extract: %s: %s\n", dir.c_str(), reason.c_str());
    return 1;
  }
  if (!uvo::HasRoomFor(total, ce::FromUtf8(dir), uvo::HostZipFiles())) {
    std::fprintf(stderr, "uvo-device extract: the entries unpack to %" PRIu64 " bytes, more than %s has free\n",
                 total, dir.c_str());
    return 1;
  }

  uvo::ZipSetBaseFolder(reader.get(), ce::FromUtf8(dir));
  int failed = 0;
  ProgressLine progress("extract", total, ProgressLine::Unit::kBytes);
  for (int i : chosen) {
    if (!uvo::ZipGetEntryInfo(reader.get(), i, info)) {
      progress.Clear();
      std::fprintf(stderr, "uvo-device extract: entry %d cannot be read\n", i);
      ++failed;
      break;
    }
    const int result = uvo::ZipExtractEntry(reader.get(), i, info.name);
    progress.Add(info.size);
    if (result == uvo::kEntryDone) continue;
    progress.Clear();
    const std::string& why = uvo::ZipLastFailure(reader.get());
    std::fprintf(stderr, "uvo-device extract: %s: %s%s\n", info.rawName.c_str(),
                 result == uvo::kEntryDamaged ? "damaged, not written: " : "", why.c_str());
    ++failed;
    // The folder takes no more files (full, or made read-only meanwhile): saying so once is enough.
    if (why.rfind("cannot be written", 0) == 0 || why.rfind("cannot create", 0) == 0) {
      std::fprintf(stderr, "uvo-device extract: stopped\n");
      break;
    }
  }
  return failed ? 1 : 0;
}

const CommandRegistration kRegistration(kExtract);

}  // namespace
}  // namespace uvotool
