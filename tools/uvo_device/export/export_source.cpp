/*
 * Fills an ExportSource from a backup archive or from a device, so that the writers find host
 * files either way. For a backup, the archive is checked, its entries are indexed by device path,
 * and the restore plan decides which entry stands for which live volume; only then is anything
 * unpacked. Documents are merely listed, by entry index and relative name. For a device, the live
 * paths are resolved to host paths and nothing is copied. A category that was asked for but is not
 * there goes into the source's absent list and does not fail the opening.
 */
#include "tools/uvo_device/export/export_source.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "archive/archive_check.h"
#include "archive/zip_reader.h"
#include "engine/backup_gathering.h"
#include "engine/restore_plan.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/objectstore/volume_reader.h"
#include "tools/uvo_device/device_diff.h"
#include "tools/uvo_device/device_records.h"
#include "tools/uvo_device/host_backup.h"
#include "tools/uvo_device/host_zip_files.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;
using ce::host::DevicePathKey;

constexpr char16_t kMyDocuments[] = u"\\My Documents";
constexpr char16_t kMessaging[] = u"\\Windows\\Messaging";

// Expects key in DevicePathKey form already and brings only folder into it. The test for the
// separator keeps "\My Documents2" from counting as below "\My Documents"; the folder itself is
// not below itself either.
bool Below(std::u16string_view key, std::u16string_view folder) {
  const std::u16string prefix = DevicePathKey(folder);
  return key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == u'\\';
}

// An entry's device path: its cleaned name below the root, \ between components.
std::u16string DevicePathOf(const uvo::ZipEntryInfo& info) {
  // "Notes/a.txt" becomes "\Notes\a.txt". Trailing separators of folder entries go, but the size
  // test leaves the root as "\", which Open looks for to skip it.
  std::u16string path = u"\\" + info.name;
  std::ranges::replace(path, u'/', u'\\');
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  return path;
}

// The damage the check found, in one line.
std::string DamageText(const uvo::ArchiveCheck& check) {
  // Needs at least one finding, which is why CheckWhole calls it only for an archive that is not
  // sound. Three findings give the first one's description and "(and 2 more)".
  std::string text = "damaged: " + uvo::DescribeFinding(check.damage.front());
  if (check.damage.size() > 1) text += " (and " + std::to_string(check.damage.size() - 1) + " more)";
  return text;
}

// An archive on the host, its entries known by their device paths.
class Archive {
 public:
  // Takes the number of entries from the check that ran before, and stops early if an entry's
  // information cannot be read. The reader stays open afterwards because Unpack extracts from it
  // by the index kept in each Entry.
  bool Open(const fs::path& file, int entries, std::string* reason) {
    reader_ = OpenHostArchive(file.string(), reason);
    if (!reader_) return false;
    uvo::ZipEntryInfo info;
    for (int i = 0; i < entries && uvo::ZipGetEntryInfo(reader_.get(), i, info); ++i) {
      const std::u16string path = DevicePathOf(info);
      if (path != u"\\") entries_.push_back({i, path, DevicePathKey(path), info.folder});
    }
    return true;
  }

  // Comparisons use key; path keeps the spelling of the archive for messages and for the names of
  // unpacked files.
  struct Entry {
    int index;
    std::u16string path, key;
    bool folder;
  };
  const std::vector<Entry>& entries() const { return entries_; }

  // The pointer leads into entries_ and holds as long as the archive does. Of several entries with
  // the same key the first is found.
  const Entry* Find(std::u16string_view path) const {
    const std::u16string key = DevicePathKey(path);
    const auto found = std::ranges::find(entries_, key, &Entry::key);
    return found == entries_.end() ? nullptr : &*found;
  }

  // Unpacks the entry as folder/name (name relative, \ between components).
  bool Unpack(const Entry& entry, const fs::path& folder, std::u16string_view name, std::string* reason) {
    // Set again before each extraction, since one reader unpacks into different folders: the work
    // folder for the volumes, its "messages" folder for message files.
    uvo::ZipSetBaseFolder(reader_.get(), ce::FromUtf8(folder.string()));
    if (uvo::ZipExtractEntry(reader_.get(), entry.index, name) == uvo::kEntryDone) return true;
    *reason = ce::ToUtf8(entry.path) + " cannot be unpacked: " + uvo::ZipLastFailure(reader_.get());
    return false;
  }

  // Unpacks the files below folder (a device path) into target, by their paths below it.
  bool UnpackBelow(std::u16string_view folder, const fs::path& target, std::string* reason) {
    // Made even if no entry lies below folder, so the target exists after success.
    fs::create_directories(target);
    for (const Entry& e : entries_) {
      if (e.folder || !Below(e.key, folder)) continue;
      // Cuts off folder and the separator after it: below "\Windows\Messaging" (18 characters) the
      // name starts at 19, so "\Windows\Messaging\Attachments\x.att" is unpacked as
      // "Attachments\x.att". The first failure ends the loop and leaves the files unpacked before
      // it.
      if (!Unpack(e, target, std::u16string_view(e.path).substr(folder.size() + 1), reason)) return false;
    }
    return true;
  }

 private:
  uvo::ZipReaderPtr reader_;
  std::vector<Entry> entries_;
};

// Checks a host archive whole with the restore's check.
bool CheckWhole(const fs::path& file, ProgressLine& progress, uvo::ArchiveCheck* check, std::string* reason) {
  *check = uvo::CheckArchive(ce::FromUtf8(file.string()), uvo::ArchiveCheckDepth::Data, uvo::HostZipFiles(),
                             [&](int done, int total) {
                               // Callers restart the progress line with a total of 0; the real
                               // total comes only with the check's own reports.
                               progress.SetTotal(static_cast<std::uint64_t>(total));
                               progress.Update(static_cast<std::uint64_t>(done));
                             });
  // The caller's check is filled in either case; after success its entry count is what
  // Archive::Open needs.
  if (check->Sound()) return true;
  *reason = DamageText(*check);
  return false;
}

// Notes only categories that were asked for; the others are listed by WriteExport as not asked
// for, so none appears under both headings.
void NoteAbsent(const Categories& categories, std::initializer_list<Category> which, const std::string& why,
                ExportSource* source) {
  for (Category c : which) {
    if (categories.Has(c)) source->absent.push_back(std::string(kCategoryNames[static_cast<std::size_t>(c)]) + ": " + why);
  }
}

bool Wanted(const Categories& categories, std::initializer_list<Category> which) {
  return std::ranges::any_of(which, [&](Category c) { return categories.Has(c); });
}

// These three share one volume, so wanting any of them unpacks it, and its absence is noted for
// each one wanted.
constexpr std::initializer_list<Category> kPimCategories = {Category::kContacts, Category::kCalendar, Category::kTasks};

// The registry file at host path, or why it cannot be read.
void ReadRegistryFile(const fs::path& file, ExportSource* source) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::string error;
  // A parse error does not fail the source. It is kept in registryProblem, which WriteRegistry
  // turns into a line of the report while the other categories are still exported.
  source->registry = ce::host::ParseRegistryFile(text, &error);
  if (!source->registry) source->registryProblem = "the backup's registry file is not valid: " + error;
}

// The message files that come with the mail store piece: its own archive of
// them, checked whole and unpacked, or the backup's plain entries.
bool UnpackMessages(Archive& archive, const uvo::RestorePiece& piece, const fs::path& work, ProgressLine& progress,
                    ExportSource* source, std::string* reason) {
  const fs::path messages = work / "messages";
  // A piece that names no message archive has its message files as plain entries of the backup
  // itself.
  if (piece.messages.empty()) {
    if (!archive.UnpackBelow(kMessaging, messages, reason)) return false;
    source->messagesFolder = messages;
    return true;
  }
  const Archive::Entry* inner = archive.Find(piece.messages);
  // A missing message archive is no failure: messagesFolder stays unset, and WriteMail then works
  // from the records of the mail store alone.
  if (inner == nullptr) return true;
  if (!archive.Unpack(*inner, work, u"MessageBackup.zip", reason)) return false;
  uvo::ArchiveCheck check;
  // The reason from CheckWhole begins with "damaged: ", so putting the archive's path and "in the
  // backup is" before it makes one sentence.
  if (!CheckWhole(work / "MessageBackup.zip", progress, &check, reason)) {
    *reason = ce::ToUtf8(piece.messages) + " in the backup is " + *reason;
    return false;
  }
  Archive files;
  // The archive holds the folder Messaging as \Windows unpacks it.
  if (!files.Open(work / "MessageBackup.zip", check.entries, reason) ||
      !files.UnpackBelow(u"\\Messaging", messages, reason)) {
    return false;
  }
  // Set only once all files are unpacked, so a set messagesFolder never stands for half a folder.
  source->messagesFolder = messages;
  return true;
}

}  // namespace

bool OpenBackupSource(const fs::path& backup, const Categories& categories, const fs::path& work,
                      ProgressLine& progress, ExportSource* source, std::string* reason) {
  progress.Restart("export: checking the backup", 0, ProgressLine::Unit::kEntries);
  uvo::ArchiveCheck check;
  if (!CheckWhole(backup, progress, &check, reason)) return false;
  Archive archive;
  // The check has to come first for its entry count as well as for its verdict.
  if (!archive.Open(backup, check.entries, reason)) return false;

  std::map<std::u16string, const uvo::RestorePiece*> pieces;  // by live volume; the registry's is ""
  for (const uvo::RestorePiece& piece : uvo::kRestorePlan) {
    // Plain assignment lets a later piece of the plan replace an earlier one for the same live
    // volume. Only pieces found in the archive enter the map, which the unpacking below relies on.
    if (archive.Find(piece.path) != nullptr) pieces[DevicePathKey(piece.live)] = &piece;
  }
  // A custom backup packs one folder, the staging folder or My Documents; a full one the root.
  const bool full = std::ranges::any_of(archive.entries(), [](const Archive::Entry& e) {
    return e.key != DevicePathKey(kMyDocuments) && !Below(e.key, kMyDocuments) &&
           e.key != DevicePathKey(uvo::kStagingFolder) && !Below(e.key, uvo::kStagingFolder);
  });
  auto pieceFor = [&](std::u16string_view live) -> const uvo::RestorePiece* {
    const auto found = pieces.find(DevicePathKey(live));
    return found == pieces.end() ? nullptr : found->second;
  };
  auto isPiece = [&](const std::u16string& key) {
    // Looks at the whole plan, not just at the pieces chosen above, so that a piece or message
    // archive lying in My Documents is never listed as one of the user's documents, even when
    // another piece was preferred to it.
    return std::ranges::any_of(uvo::kRestorePlan, [&](const uvo::RestorePiece& p) {
      return DevicePathKey(p.path) == key || (!p.messages.empty() && DevicePathKey(p.messages) == key);
    });
  };
  source->archive = backup;
  for (const Archive::Entry& e : archive.entries()) {
    // Runs whether or not documents were asked for, because finding My Documents also counts as a
    // sign that the archive is a backup.
    if (e.key != DevicePathKey(kMyDocuments) && !Below(e.key, kMyDocuments)) continue;
    source->documents = true;
    if (e.key == DevicePathKey(kMyDocuments) || isPiece(e.key)) continue;
    // std::size counts the array's terminating null, 14 for the 13 characters of "\My Documents",
    // and so skips the separator too: "\My Documents\Notes\a.txt" gives "Notes\a.txt".
    source->documentEntries.push_back({e.index, e.path.substr(std::size(kMyDocuments)), e.folder});
  }
  // Either a known piece or My Documents is enough, so a backup of documents alone is accepted.
  if (pieces.empty() && !source->documents) {
    *reason = "holds no backup: none of a backup's pieces and no My Documents";
    return false;
  }
  source->description = std::string(check.backupSignature ? "a " : "a ZIP archive of a ") +
                        (full ? "full backup" : "custom backup");

  progress.Restart("export: unpacking", 0, ProgressLine::Unit::kBytes);
  if (Wanted(categories, kPimCategories)) {
    if (const uvo::RestorePiece* pim = pieceFor(kPimVolumePath)) {
      // Find is dereferenced without a test because pieceFor returns only pieces that Find has
      // already met in this archive.
      if (!archive.Unpack(*archive.Find(pim->path), work, u"pim.vol", reason)) return false;
      source->pimVolume = work / "pim.vol";
    } else {
      NoteAbsent(categories, kPimCategories, "the backup holds no contacts, appointments or tasks", source);
    }
  }
  if (categories.Has(Category::kMail)) {
    if (const uvo::RestorePiece* mail = pieceFor(u"\\cemail.vol")) {
      if (!archive.Unpack(*archive.Find(mail->path), work, u"mail.vol", reason) ||
          !UnpackMessages(archive, *mail, work, progress, source, reason)) {
        return false;
      }
      // Comes after the message files too, so the mail store is offered only when both steps
      // succeeded.
      source->mailVolume = work / "mail.vol";
    } else {
      NoteAbsent(categories, {Category::kMail}, "the backup holds no mail", source);
    }
  }
  if (categories.Has(Category::kRegistry)) {
    // The registry replaces no volume file; the plan gives it an empty live path, which serves as
    // its key here.
    if (const uvo::RestorePiece* registry = pieceFor(u"")) {
      if (!archive.Unpack(*archive.Find(registry->path), work, u"registry.reg", reason)) return false;
      ReadRegistryFile(work / "registry.reg", source);
    } else {
      NoteAbsent(categories, {Category::kRegistry}, "the backup holds no registry", source);
    }
  }
  if (!source->documents) NoteAbsent(categories, {Category::kDocuments}, "the backup holds no My Documents", source);
  return true;
}

// Has no failure to return: whatever the device lacks is left unset and noted, and the export goes
// on with the rest.
void OpenDeviceSource(const Categories& categories, ExportSource* source) {
  source->description = "a device";
  source->device = true;
  auto volume = [&](std::u16string_view path) -> std::optional<fs::path> {
    const auto resolved = ce::host::ResolveDevicePath(path);
    // A file that exists at the path but is no volume counts as absent, just like a missing one.
    if (!resolved || !resolved->exists || !ce::host::IsVolumeFile(resolved->hostPath)) return std::nullopt;
    return resolved->hostPath;
  };
  if (Wanted(categories, kPimCategories)) {
    source->pimVolume = volume(kPimVolumePath);
    if (!source->pimVolume) NoteAbsent(categories, kPimCategories, "the device has no volume \\pim.vol", source);
  }
  if (categories.Has(Category::kMail)) {
    source->mailVolume = volume(u"\\cemail.vol");
    const auto messages = ce::host::ResolveDevicePath(kMessaging);
    // A missing message folder is not noted as an absent category, since the mail store can still
    // be exported without it.
    if (messages && messages->isFolder) source->messagesFolder = messages->hostPath;
    if (!source->mailVolume) NoteAbsent(categories, {Category::kMail}, "the device has no mail store \\cemail.vol", source);
  }
  if (categories.Has(Category::kRegistry)) source->registry = ReadDeviceRegistry();
  const auto documents = ce::host::ResolveDevicePath(kMyDocuments);
  // Only the presence of the folder is recorded; documentEntries stays empty for a device.
  source->documents = documents && documents->isFolder;
  if (!source->documents) NoteAbsent(categories, {Category::kDocuments}, "the device has no My Documents", source);
}

}  // namespace uvotool
