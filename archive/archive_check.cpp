/*
 * Examines an archive or backup executable without changing it and works out whether its contents
 * will fit. CheckArchive collects findings instead of stopping at the first one, and gives up
 * early only when the archive can't be opened or its directory breaks off. Along the way it lists
 * the files with usable names, and RoomNeeded later compares that list with what the target folder
 * already holds. NameKey ties the two together: duplicate detection and the lookup of replaced
 * files both rely on its folded form.
 */
#include "archive/archive_check.h"

#include <algorithm>
#include <unordered_map>

#include "archive/zip_reader.h"
#include "platform/kernel/device_paths.h"

namespace uvo {
namespace {

// The path an entry name gives below any folder: components joined by \,
// empty ones and "." dropped, letter case folded. Empty for a name that leaves
// the folder or names nothing.
std::u16string NameKey(std::u16string_view name) {
  // Docs/./A.txt and docs\a.txt give the same key. A ".." part refuses the whole name, even in
  // a/../b, which would end up inside the folder.
  std::u16string key;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && name[end] != u'/' && name[end] != u'\\') ++end;
    const std::u16string_view part = name.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") return {};
    if (!key.empty()) key.push_back(u'\\');
    for (char16_t c : part) key.push_back(ce::FoldCase(c));
  }
  return key;
}

// Declared sizes are the archive's word: a sum of them stops at the largest number rather than wrap.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

bool ArchiveCheck::ArchiveSound() const {
  // Findings about single entries don't count here; they carry an index of 0 or more.
  return std::none_of(damage.begin(), damage.end(), [](const ArchiveFinding& f) { return f.entry < 0; });
}

ArchiveCheck CheckArchive(std::u16string_view path, ArchiveCheckDepth depth, const ZipFileSystem& files,
                          const CheckProgress& afterEntry) {
  ArchiveCheck check;
  std::string error;
  ProgramFile own = ExamineProgramFile(path, files);
  check.backupSignature = own.signature;
  check.trailer = std::move(own.trailer);
  check.program = own.programSize.has_value();
  // Filed under -1, so damage to the program or trailer also makes ArchiveSound false, even if the
  // archive itself opens.
  if (!own.damage.empty()) check.damage.push_back({-1, {}, std::move(own.damage)});
  ZipReaderPtr reader = OpenZipArchive(path, files, &error);
  if (!reader) {
    check.damage.push_back({-1, {}, "archive: " + error});
    return check;
  }
  check.archive = true;
  // The data is read and unpacked on both cores.
  if (depth == ArchiveCheckDepth::Data) ZipReadAhead(reader.get(), true);
  ZipEntryInfo info;
  // Index -1 asks about the archive as a whole, and the entry count comes back in the index field.
  ZipGetEntryInfo(reader.get(), -1, info);
  check.entries = info.index;
  std::unordered_map<std::u16string, int> seen;  // name key -> first entry of that name
  bool wrapped = false;
  for (int i = 0; i < check.entries; ++i) {
    if (!ZipGetEntryInfo(reader.get(), i, info)) {
      const std::string& why = ZipLastFailure(reader.get());
      check.damage.push_back({-1, {}, "archive: the central directory ends at entry " + std::to_string(i) + " of " +
                                          std::to_string(check.entries) + (why.empty() ? "" : ": " + why)});
      // The entries behind this one can't be relied on, so the loop ends; entries keeps the
      // declared count, and the totals cover only what was read.
      break;
    }
    // Sizes that wrap would pass any room check: the total stays at the most it can say.
    if (info.size > UINT64_MAX - check.totalSize && !wrapped) {
      check.damage.push_back({-1, {}, "archive: the entries' declared sizes add up to more than 64 bits hold"});
      // Keeps the finding from being repeated and holds the total at its maximum for the remaining
      // entries.
      wrapped = true;
    }
    check.totalSize = wrapped ? UINT64_MAX : check.totalSize + info.size;
    auto found = [&](std::string text) { check.damage.push_back({i, info.rawName, std::move(text)}); };
    const std::u16string key = NameKey(info.name);
    // A duplicate is listed here as well, before the check below reports it, so its size counts
    // again in RoomNeeded.
    if (!key.empty() && !info.folder) check.files.push_back({key, info.size});
    if (key.empty()) {
      found("its name leaves the folder or names nothing");
    } else if (auto [first, added] = seen.emplace(key, i); !added) {
      // A separate record, because info must go on describing the current entry for the test
      // below. Two folder entries of one name are harmless; a file that shares its name with a
      // file or a folder is a finding.
      ZipEntryInfo other;
      const bool bothFolders = info.folder && ZipGetEntryInfo(reader.get(), first->second, other) && other.folder;
      if (!bothFolders) found("the same name as entry " + std::to_string(first->second) + " (letter case aside)");
    }
    // Folder entries get only the header check at either depth.
    const int result = depth == ArchiveCheckDepth::Data && !info.folder ? ZipTestEntry(reader.get(), i)
                                                                        : ZipTestEntryHeaders(reader.get(), i);
    if (result != kEntryDone) found(ZipLastFailure(reader.get()));
    if (afterEntry) afterEntry(i + 1, check.entries);
  }
  return check;
}

bool CheckBackupExecutable(std::u16string_view path, std::vector<std::string>* damage) {
  const ArchiveCheck check = CheckArchive(path, ArchiveCheckDepth::Data);
  if (damage) {
    damage->clear();
    // An intact archive without the signature has no findings, so without this line the result
    // would be false with no reason given.
    if (!check.backupSignature) damage->push_back("no backup trailer");
    for (const ArchiveFinding& finding : check.damage) damage->push_back(DescribeFinding(finding));
  }
  return check.SoundBackup();
}

bool HasRoomFor(std::uint64_t bytes, std::u16string_view folder, const ZipFileSystem& files) {
  // A folder that extraction will create lies on the volume of its nearest existing parent.
  while (folder.size() > 1 && files.getAttributes(folder) == ce::INVALID_FILE_ATTRIBUTES) {
    const std::size_t cut = folder.find_last_of(u"\\/");
    if (cut == std::u16string_view::npos) break;
    // With \Storage Card\New\Sub and only the card present, the path shrinks to \Storage Card\New
    // and then to \Storage Card. A cut at position 0 keeps the backslash, so the search ends at
    // the root instead of at an empty path.
    folder = folder.substr(0, cut == 0 ? 1 : cut);
  }
  const std::uint64_t free = files.freeSpace(folder);
  return free == UINT64_MAX || bytes <= free;
}

std::uint64_t RoomNeeded(const ArchiveCheck& check, std::u16string_view folder, const ZipFileSystem& files) {
  // Each folder is listed once, however many entries it holds.
  std::unordered_map<std::u16string, std::unordered_map<std::u16string, std::uint64_t>> present;
  std::uint64_t needed = 0, largest = 0;
  for (const ArchiveFile& file : check.files) {
    const std::size_t cut = file.key.rfind(u'\\');
    const std::u16string within = cut == std::u16string::npos ? std::u16string() : file.key.substr(0, cut);
    auto [listed, added] = present.try_emplace(within);
    // Only the first file of a folder triggers the listing; later ones find the map already
    // filled, even if it is empty.
    if (added) {
      std::u16string path(folder);
      if (!within.empty()) {
        if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
        path += within;
      }
      // Names on the device are folded like the archive's keys, so a file that differs only in
      // letter case counts as replaced.
      for (const ZipListedFile& old : files.listFiles(path)) listed->second.emplace(NameKey(old.name), old.size);
    }
    const auto old = listed->second.find(file.key.substr(cut == std::u16string::npos ? 0 : cut + 1));
    const std::uint64_t replaced = old == listed->second.end() ? 0 : old->second;
    // A file that shrinks adds nothing, and the room it frees is not credited to others.
    if (file.size > replaced) needed = SaturatingSum(needed, file.size - replaced);
    largest = std::max(largest, file.size);
  }
  // Replacing 100 bytes by 120 and adding a new file of 50 needs 20 + 50, plus 120 for the largest
  // temporary copy: 190.
  return SaturatingSum(needed, largest);
}

std::string DescribeFinding(const ArchiveFinding& finding) {
  return finding.entry < 0 ? finding.text : finding.name + ": " + finding.text;
}

}  // namespace uvo
