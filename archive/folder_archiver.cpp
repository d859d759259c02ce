/*
 * Walks a device folder tree depth first and hands each folder and file to a ZipWriter under a
 * name relative to the root's parent. Walk does the work for both ArchiveFolder and
 * ArchiveMessaging; its quiet flag turns off the omissions and the progress. The main walk depends
 * on shared state its caller prepares: ListStorageCards for the cards to skip, EntriesDone set to
 * 0, and CountEntries for EntryTotal.
 */
#include "archive/folder_archiver.h"

#include <algorithm>

#include "archive/progress_controls.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/storage_cards.h"

namespace uvo {

std::array<std::uint32_t, 4> StorageCardIds{};
std::int32_t EntryTotal = 0;
std::int32_t EntriesDone = 0;
ZipWriterPtr OpenArchive;

namespace {

// A folder listing that closes itself.
class Listing {
 public:
  explicit Listing(std::u16string_view folder) {
    std::u16string pattern(folder);
    // The backslash is added only where it is missing, so the root gives \*.* and not a doubled
    // backslash.
    if (pattern.empty() || pattern.back() != u'\\') pattern.push_back(u'\\');
    pattern += u"*.*";
    // FindFirstFile already delivers the first entry, so Current is valid before any call of Next.
    handle_ = ce::FindFirstFile(pattern, data_);
  }
  ~Listing() {
    if (handle_) ce::FindClose(handle_);
  }
  // A copy would close the same find handle a second time.
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // The current entry, or null when the listing has ended.
  const ce::FindData* Current() const { return handle_ && !ended_ ? &data_ : nullptr; }
  // Call only while Current returns an entry; the loops below keep to this by testing Current
  // first.
  void Next() { ended_ = !ce::FindNextFile(handle_, data_); }

 private:
  ce::FindData data_;
  ce::FindHandle handle_;
  bool ended_ = false;
};

std::u16string ChildPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'\\') path.push_back(u'\\');
  path.append(name);
  return path;
}

bool IsFolder(const ce::FindData& data) { return (data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsStorageCard(std::uint32_t objectId) {
  return std::find(StorageCardIds.begin(), StorageCardIds.end(), objectId) != StorageCardIds.end();
}

void CountEntry() {
  ++EntriesDone;
  // Entry 3 of 10 gives 3 * 84 / 10 = 25, so the bar stands at 33 and the label at 31%. The cap
  // holds the range when the tree has grown since the count, and a total of 0 goes straight to the
  // end instead of dividing by zero.
  const std::int64_t percent =
      EntryTotal > 0 ? std::min<std::int64_t>(std::int64_t{EntriesDone} * 84 / EntryTotal, 84) : 84;
  ShowProgress(static_cast<int>(percent) + 8, static_cast<int>(percent) + 6);
}

bool IsLeftOut(std::u16string_view path, std::span<const std::u16string_view> leaveOut) {
  return std::ranges::any_of(leaveOut, [path](std::u16string_view file) { return ce::CompareNoCase(path, file) == 0; });
}

// The main walk (quiet = false) and the quiet walk of the message folder, which
// skips nothing and counts nothing.
void Walk(std::u16string_view folder, ZipWriter* archive, std::u16string_view prefix, bool quiet,
          std::span<const std::u16string_view> leaveOut) {
  for (Listing listing(folder); const ce::FindData* data = listing.Current(); listing.Next()) {
    if (ArchiveStopRequested()) return;
    const std::u16string path = ChildPath(folder, data->name);
    if (IsFolder(*data)) {
      // Skips the card's contents along with its folder. CountEntries does include them, so
      // EntriesDone can end below EntryTotal.
      if (!quiet && IsStorageCard(data->objectId)) continue;
      ZipAddFolder(archive, RelativeEntryName(path, prefix), path);
      Walk(path, archive, prefix, quiet, leaveOut);
    } else {
      // One of the ROM bits is enough to leave a file out. Folders never reach this test, so a
      // folder whose path is in leaveOut is still packed.
      if (!quiet && ((data->attributes & kRomAttributes) || IsLeftOut(path, leaveOut))) continue;
      ZipAddFile(archive, RelativeEntryName(path, prefix), path);
    }
    // Counted once the entry, and for a folder everything below it, is written.
    if (!quiet) ZipAfterEntries(archive, CountEntry);
  }
}

std::u16string LastComponent(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

void ArchiveTreeEntries(std::u16string_view root, ZipWriter* archive, bool quiet,
                        std::span<const std::u16string_view> leaveOut) {
  if (root == u"\\") {
    // The prefix is the single backslash, so \Windows\ram.txt is stored from "Windows" on.
    Walk(root, archive, root, quiet, leaveOut);
    return;
  }
  ce::FindData data;
  // Without a wildcard this finds the root's own record, which tells a folder from a file and
  // gives the name as the device stores it.
  ce::FindHandle found = ce::FindFirstFile(root, data);
  if (found) ce::FindClose(found);
  if (found && IsFolder(data)) {
    ZipAddFolder(archive, data.name, root);
    // For \Windows\Messaging the prefix is \Windows\, so the names below start with "Messaging",
    // matching the folder entry just added.
    Walk(root, archive, ParentPrefix(root), quiet, leaveOut);
  } else {
    ZipAddFile(archive, LastComponent(root), root);
  }
}

// ArchiveFolder on either walk; returns once every entry is written.
void ArchiveTree(std::u16string_view root, ZipWriter* archive, bool quiet,
                 std::span<const std::u16string_view> leaveOut = {}) {
  ArchiveTreeEntries(root, archive, quiet, leaveOut);
  ZipFinishEntries(archive);
}

}  // namespace

void ListStorageCards() {
  // Cleared first, so that cards from an earlier call do not remain when fewer or none are found.
  StorageCardIds.fill(0);
  ce::FindData data;
  ce::FindHandle cards = ce::FindFirstFlashCard(data);
  if (!cards) return;
  std::size_t count = 0;
  do {
    StorageCardIds[count++] = data.objectId;
  } while (count < StorageCardIds.size() && ce::FindNextFlashCard(cards, data));
  ce::FindClose(cards);
}

std::u16string FreeArchiveName(std::u16string_view path) {
  std::u16string base(path);
  const std::uint32_t attributes = ce::GetFileAttributes(path);
  // The invalid value is tested first because in the Windows API it has every bit set, the folder
  // bit included.
  if (attributes == ce::INVALID_FILE_ATTRIBUTES || !(attributes & ce::FILE_ATTRIBUTE_DIRECTORY)) {
    std::size_t dot = base.rfind(u'.');
    if (dot != std::u16string::npos) base.erase(dot);
  }
  std::u16string candidate = base + u".zip";
  // With base.zip and base(1).zip taken, the loop ends at base(2).zip.
  for (int n = 1; ce::GetFileAttributes(candidate) != ce::INVALID_FILE_ATTRIBUTES; ++n) {
    const std::string number = std::to_string(n);
    candidate = base + u"(" + std::u16string(number.begin(), number.end()) + u").zip";
  }
  return candidate;
}

void CountEntries(std::u16string_view folder, std::int32_t& counter) {
  for (Listing listing(folder); const ce::FindData* data = listing.Current(); listing.Next()) {
    // A stop leaves the counter at what was counted so far.
    if (ArchiveStopRequested()) return;
    if (IsFolder(*data)) {
      ++counter;
      CountEntries(ChildPath(folder, data->name), counter);
    } else if (!(data->attributes & kRomAttributes)) {
      ++counter;
    }
  }
}

void ArchiveFolder(std::u16string_view root, ZipWriter* archive, std::span<const std::u16string_view> leaveOut) {
  ArchiveTree(root, archive, false, leaveOut);
}

void ArchiveMessaging(std::u16string_view destination) {
  const std::u16string temporary = FreeArchiveName(destination);
  // If the archive cannot be created, the walk still runs, but closing then reports failure and
  // nothing is copied.
  OpenArchive = CreateZipArchive(temporary);
  ArchiveTree(u"\\Windows\\Messaging", OpenArchive.get(), true);
  // A message archive that could not be written whole is not carried.
  if (CloseZipArchive(OpenArchive)) ce::CopyFile(temporary, std::u16string(destination) + u"\\MessageBackup.zip", true);
  // The temporary archive goes in either case, copied or not.
  ce::DeleteFile(temporary);
}

std::u16string ParentPrefix(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

std::u16string RelativeEntryName(std::u16string_view fullPath, std::u16string_view prefix) {
  // The limit keeps substr from throwing when the prefix is longer than the path; the result is
  // then empty.
  return std::u16string(fullPath.substr(std::min(prefix.size(), fullPath.size())));
}

}  // namespace uvo
