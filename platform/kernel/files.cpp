/*
 * Implements the device's file calls on top of host files. A call first turns its device path into
 * a ResolvedPath, then checks area, use and read-only state, and only then touches the host,
 * setting the last error when it refuses. Listings are gathered whole when opened and kept in a
 * table under a handle, so stepping through them reads no host folder. Copies and cross-volume
 * moves take room on the target volume before the host work starts. The listing table and the
 * program's file name are shared state, each behind its own mutex.
 */
#include "platform/kernel/files_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/last_error.h"

namespace ce {
namespace {
namespace fs = std::filesystem;
using host::HostFailure;
using host::ObjectKind;
using host::PathArea;
using host::ResolvedPath;

// Sets the last error and yields false, so a failing check can set the code and leave the function
// in one return statement.
bool Fail(std::uint32_t code) {
  SetLastError(code);
  return false;
}

// Resolves a path that must name an existing object; the last error says why not.
std::optional<ResolvedPath> Existing(std::u16string_view path) {
  std::optional<ResolvedPath> r = host::Resolve(path);
  if (r && !r->exists) {
    // Resolve leaves the last error alone for a path to nothing, so it is set here. With \Docs
    // present, \Docs\a.txt gives file not found; with \Docs missing it gives path not found.
    SetLastError(r->folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return r;
}

std::u16string_view LastName(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  const std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Matches without recursion by remembering only the latest star. On a mismatch the star swallows
// one more character and matching resumes just after it. For ab.txt against a*t, the star first
// takes nothing, grows over b and the dot, tries the first t, finds pattern left over for nothing,
// and grows again until the last t ends both strings.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  // *.* is handled apart because the general loop would demand a dot, and a name such as README
  // must match it too.
  if (pattern == u"*.*" || pattern == u"*") return true;
  std::size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      // Going back to the latest star is enough: an earlier star taking more could not reach a
      // match that this one misses.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here, so whatever is left of the pattern after trailing stars would need
  // characters that are not there.
  return p == pattern.size();
}

// One entry found on the host, before duplicates are dropped. It carries the stat result so that
// describing it later needs no second look.
struct Candidate {
  std::u16string name;
  std::u16string key;  // the name folded: for dropping names an earlier tree gave, and for sorting
  std::string host;
  ObjectKind kind;
  struct stat st;
};

// Adds the entries of a host folder that match the pattern; only plain files
// and folders are listed (never host links or special files). Each entry is
// looked at once, relative to the open folder.
void AddFolderEntries(const fs::path& dir, ObjectKind kind, std::u16string_view pattern, std::vector<Candidate>& out) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  // A folder that cannot be opened adds nothing and sets no error. This is the normal case for a
  // folder found only in ROM, whose RAM counterpart does not exist.
  if (!d) return;
  // The descriptor belongs to the DIR and is closed with it, so it must not be closed separately.
  const int fd = ::dirfd(d.get());
  std::string prefix = dir.native();
  prefix += '/';
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view n = e->d_name;
    if (n == "." || n == ".." || host::IsCopyInProgressName(n)) continue;
    // Some host file systems report no type in the directory entry, so DT_UNKNOWN passes here and
    // the fstatat below decides.
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_REG && e->d_type != DT_DIR) continue;
    std::u16string name = FromUtf8(n);
    if (!MatchesPattern(name, pattern)) continue;  // a name hidden by an earlier tree matches alike
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      continue;
    }
    std::u16string key = FoldCase(name);
    out.push_back({std::move(name), std::move(key), prefix + e->d_name, kind, st});
  }
}

// An open listing: a snapshot of its entries and the index of the one FindNextFile returns next.
// Objects created or deleted afterwards do not change it.
struct FindState {
  std::vector<FindData> entries;
  std::size_t next = 0;
};

// Guards both the table of open listings and the handle counter below.
std::mutex findMutex;
std::map<std::uint32_t, FindState> finds;
std::uint32_t nextFind = 1;

std::mutex moduleMutex;
std::u16string moduleFileName;

// Copies the bytes of src into a new host file beside dst and renames it over
// dst, so that a failed copy leaves dst as it was.
bool CopyHostFile(const ResolvedPath& src, const ResolvedPath& dst) {
  const int in = ::open(src.hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Fail(HostFailure("open", src.hostPath, errno, ERROR_ACCESS_DENIED));
  // Closes its descriptor on every way out of the scope, including the early returns below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) return Fail(HostFailure("fstat", src.hostPath, errno, ERROR_READ_FAULT));
  // The room of the copy less that of the file it replaces.
  const host::Volume volume = host::VolumeOf(dst);
  std::uint64_t growth = 0;
  if (volume.capacity != 0) {
    struct stat old {};
    // A ROM target frees nothing, because the copy hides the ROM file instead of replacing it.
    const std::uint64_t freed =
        dst.exists && dst.area != PathArea::Rom && ::lstat(dst.writePath.c_str(), &old) == 0 ? old.st_size : 0;
    // The comparison comes first because the sizes are subtracted unsigned. A 10,000-byte source
    // over a 4,000-byte file needs 6,000 more bytes; over a 12,000-byte file it needs 0 instead of
    // wrapping round to a huge number.
    growth = static_cast<std::uint64_t>(st.st_size) > freed ? st.st_size - freed : 0;
    const std::uint64_t taken = host::TakeRoom(volume, growth);
    // TakeRoom grants as much as fits, so a short grant is handed back before the copy is refused.
    if (taken < growth) {
      host::GiveBackRoom(volume, taken);
      return Fail(ERROR_DISK_FULL);
    }
  }
  std::error_code ec;
  // The target folder may exist only in ROM, in which case its RAM folder is made here. The error
  // code is not looked at, since a missing folder makes the open below fail.
  fs::create_directories(dst.writePath.parent_path(), ec);
  static std::atomic<unsigned> counter{0};
  // The temporary file lies in the target's own folder, so the final rename stays within one
  // directory. The counter gives copies running at the same time in this process different
  // serials.
  const fs::path temp = host::CopyInProgressPath(dst.writePath.parent_path(), counter++);
  // O_EXCL makes the open fail rather than write into a file that already has this name.
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return Fail(HostFailure("open", temp, errno, ERROR_ACCESS_DENIED));
  bool ok = true;
  std::uint32_t error = ERROR_SUCCESS;
  {
    // The block around this closes the new file before it is renamed.
    Closer closeOut{out};
    std::vector<std::byte> buffer(1 << 16);
    while (ok) {
      const ssize_t n = host::CurrentHostFileOps().read(in, buffer.data(), buffer.size());
      // A read interrupted by a signal has delivered nothing and is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = HostFailure("read", src.hostPath, errno, ERROR_READ_FAULT);
        ok = false;
      } else if (n == 0) {
        break;
      } else if (host::WriteAll(out, temp, std::span(buffer).first(static_cast<std::size_t>(n)), &error) !=
                 static_cast<std::size_t>(n)) {
        ok = false;
      }
    }
    if (ok) {
      // Set after the last write, because writing would move the modification time on again. The
      // times are those read from the source before its bytes were.
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::futimens(out, times);
      std::optional<std::uint32_t> attributes;
      // Attributes of a ROM source are not carried over, so its copy reads as one that stores
      // none. For other sources they are stored only when they differ from that default.
      if (src.area != PathArea::Rom) {
        attributes = host::AttributesOf(src);
        if (host::ReadsAsUnstored(*attributes)) attributes.reset();
      }
      // The creation time is now, not the source's, since the copy is a new object.
      ok = host::StampNewObject(temp, out, host::HostNow(), attributes);
      if (!ok) error = ERROR_ACCESS_DENIED;
    }
    // On disk before it takes the target's name: a crash must not leave a short
    // file there in place of the old one.
    if (ok && host::CurrentHostFileOps().fsync(out) != 0) {
      error = HostFailure("fsync", temp, errno, ERROR_WRITE_FAULT);
      ok = false;
    }
  }
  if (ok && host::CurrentHostFileOps().rename(temp.c_str(), dst.writePath.c_str()) != 0) {
    error = HostFailure("rename", temp, errno, ERROR_ACCESS_DENIED);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    // At this point growth was granted in full, or is 0 on a volume without a size, so exactly
    // what was taken goes back.
    host::GiveBackRoom(volume, growth);
    return Fail(error);
  }
  return true;
}

}  // namespace

FindHandle FindFirstFile(std::u16string_view pattern, FindData& data) {
  const std::size_t slash = pattern.rfind(u'\\');
  const std::u16string_view folderPart = slash == std::u16string_view::npos ? u"\\" : pattern.substr(0, slash + 1);
  const std::u16string_view namePattern = slash == std::u16string_view::npos ? pattern : pattern.substr(slash + 1);
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  // Wildcards are allowed in the last component only; otherwise it is a name.
  std::u16string probe(namePattern);
  // Each wildcard is replaced by a letter so that the rest can be checked as an ordinary name:
  // *.t?t is tested as x.txt. A backslash cannot occur here, and wildcards in the folder part are
  // left to Resolve.
  std::replace_if(probe.begin(), probe.end(), [](char16_t c) { return c == u'*' || c == u'?'; }, u'x');
  if (!host::IsValidDeviceName(probe)) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::optional<ResolvedPath> folder = host::Resolve(folderPart);
  if (!folder) return {};
  if (!folder->exists) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (!folder->isFolder) {
    SetLastError(ERROR_DIRECTORY);
    return {};
  }
  std::vector<Candidate> candidates;
  if (folder->area == PathArea::Root) {
    for (const host::StorageCardConfig& card : host::CurrentConfig().cards) {
      const fs::path cardHost = host::DeviceRoot() / "cards" / ToUtf8(card.name);
      // Always a candidate: a card's folder hides RAM and ROM entries of its
      // name, and is listed only when it matches and is there (st_mode set).
      struct stat st {};
      // A card that does not match is not looked up. Its st_mode stays 0, just as when the lstat
      // fails.
      if (MatchesPattern(card.name, namePattern)) ::lstat(cardHost.c_str(), &st);
      candidates.push_back({card.name, FoldCase(card.name), cardHost.native(), ObjectKind::CardFolder, st});
    }
  }
  if (folder->area == PathArea::Card) {
    // A folder on a card has no ROM counterpart, so one host folder is the whole listing.
    AddFolderEntries(folder->hostPath, ObjectKind::Ram, namePattern, candidates);
  } else {
    // RAM goes in before ROM. The stable sort and the duplicate check below rely on this order to
    // let a RAM file hide the ROM file of the same name.
    AddFolderEntries(folder->writePath, ObjectKind::Ram, namePattern, candidates);
    if (folder->area == PathArea::Root) {
      AddFolderEntries(host::DeviceRoot() / "rom", ObjectKind::Rom, namePattern, candidates);
    } else if (!folder->romHostPath.empty()) {
      AddFolderEntries(folder->romHostPath, ObjectKind::Rom, namePattern, candidates);
    }
  }
  // By name; of names equal but for letter case the first found stays (cards,
  // then RAM, then ROM; in a tree, the host's order).
  std::vector<Candidate*> sorted;
  // Pointers are sorted instead of the candidates, which are large. They stay valid because the
  // candidates vector no longer grows.
  sorted.reserve(candidates.size());
  for (Candidate& c : candidates) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate* a, const Candidate* b) { return a->key < b->key; });
  std::vector<FindData> entries;
  entries.reserve(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    Candidate& c = *sorted[i];
    // Compares with the previous candidate even if that one was not listed, so a card whose folder
    // is missing still hides a RAM or ROM entry of its name. The key must stay intact for this,
    // which is why only the name is moved out below.
    if (i > 0 && sorted[i - 1]->key == c.key) continue;
    if (c.kind == ObjectKind::CardFolder && (c.st.st_mode == 0 || !MatchesPattern(c.name, namePattern))) continue;
    FindData& d = entries.emplace_back();
    if (!host::DescribeObject(c.host, c.kind, c.st, std::move(c.name), d)) entries.pop_back();
  }
  return host::OpenFindList(std::move(entries), data);
}

// The entry is copied out under the lock. At the end of the list data is left as it was, and the
// listing stays open until FindClose.
bool FindNextFile(FindHandle handle, FindData& data) {
  std::lock_guard lock(findMutex);
  auto it = finds.find(handle.value);
  if (it == finds.end()) return Fail(ERROR_INVALID_HANDLE);
  FindState& state = it->second;
  if (state.next >= state.entries.size()) return Fail(ERROR_NO_MORE_FILES);
  data = state.entries[state.next++];
  return true;
}

bool FindClose(FindHandle handle) {
  std::lock_guard lock(findMutex);
  if (finds.erase(handle.value) == 0) return Fail(ERROR_INVALID_HANDLE);
  return true;
}

// Keeps one spare entry at the end for the next call to fill. With two objects, the first and
// second calls fill two entries, the third call fails, and the unused third entry is removed. The
// last error is then ERROR_NO_MORE_FILES although the listing succeeded.
std::vector<FindData> ListFolder(std::u16string_view folder) {
  std::u16string pattern(folder);
  if (pattern.empty() || pattern.back() != u'\\') pattern.push_back(u'\\');
  pattern += u"*.*";
  std::vector<FindData> entries(1);
  const FindHandle listing = FindFirstFile(pattern, entries.back());
  if (!listing) return {};
  do entries.emplace_back();
  while (FindNextFile(listing, entries.back()));
  entries.pop_back();
  FindClose(listing);
  return entries;
}

bool GetFileInformation(std::u16string_view path, FindData& data) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return false;
  // The name comes from the resolved device path and not from the caller's text.
  if (!host::DescribeObject(r->hostPath, host::KindOf(*r), std::u16string(LastName(r->devicePath)), data)) return false;
  // The root always reports itself as a plain folder, whatever is stored on the host folder behind
  // it.
  if (r->area == PathArea::Root) data.attributes = FILE_ATTRIBUTE_DIRECTORY;
  return true;
}

bool CreateDirectory(std::u16string_view path) {
  std::optional<ResolvedPath> r = host::Resolve(path);
  if (!r) return false;
  if (r->exists) return Fail(ERROR_ALREADY_EXISTS);
  if (!r->folderExists) return Fail(ERROR_PATH_NOT_FOUND);
  std::error_code ec;
  // A failure here is not reported by itself; the mkdir that follows then fails and gives the
  // reason.
  fs::create_directories(r->writePath.parent_path(), ec);  // a RAM folder mirroring a ROM-only folder
  if (::mkdir(r->writePath.c_str(), 0755) != 0) {
    return Fail(HostFailure("mkdir", r->writePath, errno, ERROR_ACCESS_DENIED));
  }
  host::StampNewObject(r->writePath, -1, host::HostNow());
  return true;
}

// Whether the folder is empty is left to rmdir, which tests and removes in one step, so a file
// created in between cannot be lost.
bool RemoveDirectory(std::u16string_view path) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return false;
  if (r->area == PathArea::Root || r->cardFolder || r->area == PathArea::Rom) return Fail(ERROR_ACCESS_DENIED);
  if (!r->isFolder) return Fail(ERROR_DIRECTORY);
  if (host::AttributesOf(*r) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  if (::rmdir(r->hostPath.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);  // an answer, not a failure
    return Fail(HostFailure("rmdir", r->hostPath, errno, ERROR_ACCESS_DENIED));
  }
  return true;
}

bool DeleteFile(std::u16string_view path) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return false;
  if (r->isFolder || r->area == PathArea::Rom) return Fail(ERROR_ACCESS_DENIED);
  // Use is checked before the read-only bit, so a file that is both in use and read-only reports a
  // sharing violation.
  if (host::IsHeldOpen(*r) || host::IsRunningProgramFile(*r)) return Fail(ERROR_SHARING_VIOLATION);
  if (host::AttributesOf(*r) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(r->hostPath.c_str()) != 0) return Fail(HostFailure("unlink", r->hostPath, errno, ERROR_ACCESS_DENIED));
  return true;
}

bool CopyFile(std::u16string_view existing, std::u16string_view newPath, bool failIfExists) {
  std::optional<ResolvedPath> src = Existing(existing);
  if (!src) return false;
  if (src->isFolder) return Fail(ERROR_ACCESS_DENIED);
  if (host::IsHeldOpen(*src)) return Fail(ERROR_SHARING_VIOLATION);
  std::optional<ResolvedPath> dst = host::Resolve(newPath, false);  // as the source was seen
  if (!dst) return false;
  if (!dst->folderExists) return Fail(ERROR_PATH_NOT_FOUND);
  if (dst->exists) {
    // Tested before the folder check, so with failIfExists an existing folder also reports that
    // the name is taken.
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (dst->isFolder) return Fail(ERROR_ACCESS_DENIED);
    // Copying a file onto itself is refused, and the keys are compared because the same object can
    // be written in different ways.
    if (host::DevicePathKey(dst->devicePath) == host::DevicePathKey(src->devicePath)) {
      return Fail(ERROR_SHARING_VIOLATION);
    }
    // The read-only state of a ROM target does not count, because the copy goes to the write path
    // and leaves the ROM file untouched.
    if (dst->area != PathArea::Rom && (host::AttributesOf(*dst) & FILE_ATTRIBUTE_READONLY)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    if (host::IsRunningProgramFile(*dst)) return Fail(ERROR_SHARING_VIOLATION);
  }
  // Stands outside the block above because a name can be held by the system even when no object is
  // there yet.
  if (host::IsHeldOpen(*dst)) return Fail(ERROR_SHARING_VIOLATION);
  return CopyHostFile(*src, *dst);
}

bool MoveFile(std::u16string_view existing, std::u16string_view newPath) {
  std::optional<ResolvedPath> src = Existing(existing);
  if (!src) return false;
  if (src->area == PathArea::Root || src->cardFolder || src->area == PathArea::Rom) return Fail(ERROR_ACCESS_DENIED);
  if (host::IsHeldOpen(*src) || host::IsRunningProgramFile(*src)) return Fail(ERROR_SHARING_VIOLATION);
  const bool folder = src->isFolder;
  if (!folder && (host::AttributesOf(*src) & FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED);
  std::optional<ResolvedPath> dst = host::Resolve(newPath, false);  // as the source was seen
  if (!dst) return false;
  if (!dst->folderExists) return Fail(ERROR_PATH_NOT_FOUND);
  const std::u16string srcKey = host::DevicePathKey(src->devicePath);
  const std::u16string dstKey = host::DevicePathKey(dst->devicePath);
  // Equal keys mean the new name is the object itself, as when note.txt becomes Note.txt; that is
  // let through as a change of letter case.
  if (dst->exists && dstKey != srcKey) return Fail(ERROR_ALREADY_EXISTS);
  if (dst->area == PathArea::Root || dst->cardFolder) return Fail(ERROR_ALREADY_EXISTS);
  if (host::IsHeldOpen(*dst)) return Fail(ERROR_SHARING_VIOLATION);
  // The backslash test separates a subfolder from a name that merely starts alike: moving \Docs to
  // \Docs\Old is refused, moving it to \Docs2 is not.
  if (dstKey.size() > srcKey.size() && dstKey.compare(0, srcKey.size(), srcKey) == 0 && dstKey[srcKey.size()] == u'\\') {
    return Fail(ERROR_ACCESS_DENIED);  // a folder cannot move into itself
  }
  const fs::path& from = src->hostPath;
  // The name as given, in the host folder the new path resolved to.
  std::string to = dst->writePath.native();
  // Keeps everything up to the last slash and replaces the final component, so the host file gets
  // the letter case the caller asked for.
  to.erase(to.rfind('/') + 1);
  to += ToUtf8(LastName(newPath));
  // Two paths share a volume when both are on the same card or neither is on a card. The card name
  // is needed to tell two cards apart.
  const bool sameVolume = (src->area == PathArea::Card) == (dst->area == PathArea::Card) && src->cardName == dst->cardName;
  const host::Volume toVolume = host::VolumeOf(*dst);
  // The files are counted only when they go to another volume that has a size; otherwise no room
  // is needed and the walk is spared.
  const std::uint64_t moved = sameVolume || toVolume.capacity == 0 ? 0 : host::UsedBytes(from);
  const std::uint64_t taken = host::TakeRoom(toVolume, moved);
  // A folder moves as a whole or not at all, so a partial grant is of no use and is returned.
  if (taken < moved) {
    host::GiveBackRoom(toVolume, taken);
    return Fail(ERROR_DISK_FULL);
  }
  int rc = host::CurrentHostFileOps().rename(from.c_str(), to.c_str());
  if (rc != 0 && errno == ENOENT) {
    // Into a folder that is only in ROM so far: its RAM folder is made first.
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    rc = host::CurrentHostFileOps().rename(from.c_str(), to.c_str());
  }
  if (rc != 0) {
    host::GiveBackRoom(toVolume, taken);
    return Fail(HostFailure("rename", from, errno, ERROR_ACCESS_DENIED));
  }
  // Done only after the rename, since until then the files still fill the source volume.
  if (!sameVolume) host::GiveBackRoom(host::VolumeOf(*src), moved);
  return true;
}

std::uint32_t GetFileAttributes(std::u16string_view path) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return INVALID_FILE_ATTRIBUTES;
  const std::uint32_t attributes = host::AttributesOf(*r);
  if (attributes == INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_FILE_NOT_FOUND);
  return attributes;
}

bool SetFileAttributes(std::u16string_view path, std::uint32_t attributes) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return false;
  if (r->area == PathArea::Root || r->cardFolder || r->area == PathArea::Rom) return Fail(ERROR_ACCESS_DENIED);
  // Whatever the reason the record could not be stored, the caller sees access denied.
  return host::StoreAttributes(r->hostPath, -1, attributes) || Fail(ERROR_ACCESS_DENIED);
}

// Reads all three times in one lookup; on failure none of the caller's values is written.
bool GetFileTime(std::u16string_view path, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  FindData d;
  if (!GetFileInformation(path, d)) return false;
  if (creation) *creation = d.creationTime;
  if (lastAccess) *lastAccess = d.lastAccessTime;
  if (lastWrite) *lastWrite = d.lastWriteTime;
  return true;
}

bool SetFileTime(std::u16string_view path, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return false;
  if (r->area == PathArea::Root || r->cardFolder || r->area == PathArea::Rom) return Fail(ERROR_ACCESS_DENIED);
  // The read-only bit blocks this for files only; a read-only folder can still be given new times.
  if (!r->isFolder && (host::AttributesOf(*r) & FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED);
  return host::StoreTimes(r->hostPath, -1, creation, lastAccess, lastWrite);
}

bool GetDiskFreeSpaceEx(std::u16string_view path, std::uint64_t* freeBytesForCaller, std::uint64_t* totalBytes,
                        std::uint64_t* totalFreeBytes) {
  std::optional<ResolvedPath> r = Existing(path);
  if (!r) return false;
  std::uint64_t total = 0, free = 0, callerFree = 0;
  const host::Volume volume = host::VolumeOf(*r);
  if (volume.capacity != 0) {
    const std::uint64_t used = host::CountUsedBytes(volume);
    total = volume.capacity;
    // Files placed there from the host can exceed the configured size. With a capacity of 100 and
    // 120 used, the free space is 0 instead of wrapping round.
    free = callerFree = used < volume.capacity ? volume.capacity - used : 0;
  } else {
    struct statvfs st {};
    if (::statvfs(volume.folder.c_str(), &st) != 0) {
      return Fail(HostFailure("statvfs", volume.folder, errno, ERROR_NOT_SUPPORTED));
    }
    // Widened to 64 bits before multiplying, so the byte count does not overflow where the block
    // counts are narrower.
    total = std::uint64_t{st.f_blocks} * st.f_frsize;
    free = std::uint64_t{st.f_bfree} * st.f_frsize;
    // f_bavail leaves out the blocks the host reserves for privileged users, so the caller's
    // figure can be lower than the total free space.
    callerFree = std::uint64_t{st.f_bavail} * st.f_frsize;
  }
  if (freeBytesForCaller) *freeBytesForCaller = callerFree;
  if (totalBytes) *totalBytes = total;
  if (totalFreeBytes) *totalFreeBytes = free;
  return true;
}

// Returns a copy made under the lock, so a later SetModuleFileName does not affect a string
// already handed out.
std::u16string GetModuleFileName() {
  std::lock_guard lock(moduleMutex);
  return moduleFileName;
}

}  // namespace ce

namespace ce::host {

void SetModuleFileName(std::u16string_view devicePath) {
  std::lock_guard lock(ce::moduleMutex);
  ce::moduleFileName = devicePath;
}

// Counts the files anew on each call. Unlike the pointers of GetDiskFreeSpaceEx, used must not be
// null.
bool GetVolumeUsedBytes(std::u16string_view path, std::uint64_t* used) {
  std::optional<ResolvedPath> r = ce::Existing(path);
  if (!r) return false;
  *used = CountUsedBytes(VolumeOf(*r));
  return true;
}

// Takes over a finished list and registers it under a new handle. The first entry goes straight to
// the caller, so the stored position starts at 1. An empty list gets no handle and nothing to
// close.
FindHandle OpenFindList(std::vector<FindData> entries, FindData& data) {
  if (entries.empty()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return {};
  }
  data = entries.front();
  std::lock_guard lock(ce::findMutex);
  const std::uint32_t handle = ce::nextFind++;
  // When the counter wraps round, 0 is skipped, since an empty FindHandle stands for failure.
  if (ce::nextFind == 0) ce::nextFind = 1;
  ce::finds[handle] = ce::FindState{std::move(entries), 1};
  return FindHandle{handle};
}

}  // namespace ce::host
