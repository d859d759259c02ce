#include "platform/kernel/device_paths_host.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel/device_image.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/types.h"

namespace ce {

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  auto plus = [c](int d) { return static_cast<char16_t>(c + d); };
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return plus(32);                    // Latin-1
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c % 2 == 0) return plus(1);  // Latin Extended-A pairs
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return plus(1);
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return plus(1);
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return plus(1);
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return plus(32);  // Greek
  if (c >= 0x410 && c <= 0x42F) return plus(32);                 // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return plus(80);
  if (c >= 0xFF21 && c <= 0xFF3A) return plus(32);  // full-width Latin
  return c;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d = static_cast<int>(FoldCase(a[i])) - static_cast<int>(FoldCase(b[i]));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// Decodes UTF-8; malformed sequences become U+FFFD and clear *valid.
std::u16string Decode(std::string_view text, bool* valid) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto bad = [&] {
    out += u'\uFFFD';
    *valid = false;
    ++i;
  };
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07;
    } else {
      bad();
      continue;
    }
    if (i + extra >= text.size()) {
      bad();
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    const char32_t minimum = extra == 1 ? 0x80 : (extra == 2 ? 0x800 : 0x10000);
    if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      bad();
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace

std::u16string FromUtf8(std::string_view text) {
  bool valid = true;
  return Decode(text, &valid);
}

}  // namespace ce

namespace ce::host {
namespace fs = std::filesystem;

bool DecodeUtf8(std::string_view text, std::u16string* out) {
  bool valid = true;
  *out = ce::Decode(text, &valid);
  return valid;
}

bool IsValidDeviceName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|': case u'*': case u'?':
        return false;
      default:
        break;
    }
  }
  return true;
}

namespace {

std::vector<std::u16string_view> SplitComponents(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Refused: a host link (it could lead out of the image) or a special file (a
// FIFO or device would block or misbehave when opened).
enum class Lookup { Missing, Found, Refused };

// What a lookup found: the host name and whether it is a folder.
struct Entry {
  std::string hostName;
  bool isFolder = false;
};

enum class Kind : unsigned char { Unknown, File, Folder, Other };

Kind KindOfMode(mode_t mode) {
  return S_ISREG(mode) ? Kind::File : (S_ISDIR(mode) ? Kind::Folder : Kind::Other);
}

// Looks at host (a link itself, not its target); Unknown when it is not there.
Kind LookAt(const std::string& host) {
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0 ? KindOfMode(st.st_mode) : Kind::Unknown;
}

// The host folders of the image looked up before, with their names and what
// each name is, so that a path is resolved without asking the host about each
// of its components, and a name missing in its exact spelling (every new file)
// without listing its folder again. The host tells of every entry added,
// removed or renamed in a watched folder (inotify), by this program or any
// other, before the call that made the change returns; every resolution
// applies those events first (Sync). A folder is kept only while the folder
// holding it is kept, up to the image's own folder, so that a change to any
// folder on the way (renamed, removed, replaced) drops what lies below it.
class FolderIndexes {
 public:
  static void NoteFork() { forkedChild = true; }

  // Applies the changes the host has told of.
  void Sync() {
    std::lock_guard lock(mutex_);
    Start();
    ApplyEvents();
  }

  // Finds name in the host folder dir (below anchor, the image's folder): the
  // exact name first, then a name equal but for letter case.
  Lookup Find(const std::string& anchor, const std::string& dir, std::u16string_view name, Entry* found) {
    std::lock_guard lock(mutex_);
    Start();
    if (anchor_ != anchor) {
      Clear();
      anchor_ = anchor;
    }
    if (folders_.size() + kMaxDepth >= kMaxFolders) Clear();
    const std::string exact = ToUtf8(name);
    Folder* folder = Indexed(dir, 0);
    if (!folder) return FindUnindexed(dir, name, exact, found);
    Name* n = Pick(*folder, FoldCase(name), exact);
    if (!n) return Lookup::Missing;
    if (n->kind == Kind::Unknown) {
      n->kind = LookAt(dir + '/' + n->host);
      // Gone before the host told of it: answered as missing, looked at again next time.
      if (n->kind == Kind::Unknown) return Lookup::Missing;
    }
    if (n->kind == Kind::Other) return Lookup::Refused;
    found->hostName = n->host;
    found->isFolder = n->kind == Kind::Folder;
    return Lookup::Found;
  }

  // This process has just made a plain file at path exclusively: the host's
  // word of that creation, the first to come for the name, gives its kind
  // without looking at it. Any other event for the name comes later and
  // overrides it. Only in indexed folders, and forgotten with them.
  void NoteFileMade(const std::string& path) {
    std::lock_guard lock(mutex_);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !folders_.count(path.substr(0, slash))) return;
    if (madeHere_.size() >= kMaxFolders * 16) madeHere_.clear();
    madeHere_.insert(path);
  }

  // How many changes to the files of folder (the device's state folder) the
  // events applied so far told of, counted from when it was first asked
  // about; nullopt when the host cannot tell.
  std::optional<std::uint64_t> ChangesIn(const std::string& folder) {
    std::lock_guard lock(mutex_);
    Start();
    if (events_ < 0) return std::nullopt;
    if (stateFolder_ != folder || stateWatch_ < 0) {
      if (stateWatch_ >= 0) ::inotify_rm_watch(events_, stateWatch_);
      stateFolder_ = folder;
      stateWatch_ = ::inotify_add_watch(events_, folder.c_str(),
                                        IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
      ++stateChanges_;
    }
    if (stateWatch_ < 0) return std::nullopt;
    return stateChanges_;
  }

 private:
  struct Name {
    std::string host;
    Kind kind = Kind::Unknown;  // until looked at; any change to the name resets it
  };
  struct Folder {
    // folded name -> host names, in the order first seen (two host names may
    // differ in letter case only when made behind the device's back)
    std::unordered_map<std::u16string, std::vector<Name>> names;
  };
  static constexpr std::size_t kMaxFolders = 256;
  static constexpr std::size_t kMaxDepth = 64;

  // The index of the folder at path, made when missing: its parent's first,
  // where it must be a folder. Null when it cannot be indexed.
  Folder* Indexed(const std::string& path, std::size_t depth) {
    if (auto it = folders_.find(path); it != folders_.end()) return &it->second;
    if (events_ < 0 || depth > kMaxDepth) return nullptr;
    if (path != anchor_) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string::npos || slash < anchor_.size() || path.compare(0, anchor_.size(), anchor_) != 0) {
        return nullptr;
      }
      const std::string parentPath = path.substr(0, slash);
      Folder* parent = Indexed(parentPath, depth + 1);
      if (!parent) return nullptr;
      const std::string base = path.substr(slash + 1);
      Name* n = Pick(*parent, FoldCase(FromUtf8(base)), base);
      if (!n || n->host != base) return nullptr;
      if (n->kind == Kind::Unknown) n->kind = LookAt(path);
      if (n->kind != Kind::Folder) return nullptr;
    }
    // Watched before listed, so that no change falls between the two.
    const int watch = ::inotify_add_watch(events_, path.c_str(),
                                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                              IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (watch < 0) return nullptr;
    Folder listed;
    if (!List(path, &listed)) {
      ::inotify_rm_watch(events_, watch);
      return nullptr;
    }
    if (watches_.count(watch)) return nullptr;  // the same folder under another path (a mount): not indexed
    watches_[watch] = path;
    folders_.emplace(path, std::move(listed));
    ApplyEvents();  // changes made while the folder was listed; they may drop it again
    auto it = folders_.find(path);
    return it == folders_.end() ? nullptr : &it->second;
  }

  // Without an index (the host refused a watch): asks the host each time.
  static Lookup FindUnindexed(const std::string& dir, std::u16string_view name, const std::string& exact,
                              Entry* found) {
    std::string host = exact;
    Kind kind = LookAt(dir + '/' + host);
    if (kind == Kind::Unknown) {
      Folder listed;
      if (!List(dir, &listed)) return Lookup::Missing;
      const Name* n = Pick(listed, FoldCase(name), exact);
      if (!n) return Lookup::Missing;
      host = n->host;
      kind = LookAt(dir + '/' + host);
      if (kind == Kind::Unknown) return Lookup::Missing;
    }
    if (kind == Kind::Other) return Lookup::Refused;
    found->hostName = std::move(host);
    found->isFolder = kind == Kind::Folder;
    return Lookup::Found;
  }

  static Name* Pick(Folder& folder, const std::u16string& key, const std::string& exact) {
    auto it = folder.names.find(key);
    if (it == folder.names.end()) return nullptr;
    for (Name& n : it->second) {
      if (n.host == exact) return &n;
    }
    return &it->second.front();
  }

  static bool List(const std::string& dir, Folder* folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return false;
    while (const dirent* e = ::readdir(d.get())) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") Add(*folder, std::string(n));
    }
    return true;
  }

  static void Add(Folder& folder, std::string hostName, Kind kind = Kind::Unknown) {
    std::vector<Name>& names = folder.names[FoldCase(FromUtf8(hostName))];
    for (Name& n : names) {
      if (n.host == hostName) {
        n.kind = kind;
        return;
      }
    }
    names.push_back({std::move(hostName), kind});
  }

  static void Remove(Folder& folder, const std::string& hostName) {
    auto it = folder.names.find(FoldCase(FromUtf8(hostName)));
    if (it == folder.names.end()) return;
    std::erase_if(it->second, [&](const Name& n) { return n.host == hostName; });
    if (it->second.empty()) folder.names.erase(it);
  }

  // Forgets the folder at path and every folder below it.
  void Drop(std::string path) {  // a copy: path may be a watch entry it erases
    const std::string below = path + '/';
    std::erase_if(madeHere_, [&](const std::string& made) { return made.starts_with(below); });
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (it->second == path || it->second.starts_with(below)) {
        ::inotify_rm_watch(events_, it->first);
        folders_.erase(it->second);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A fresh start in a new process: a forked child shares the parent's
  // event queue, so it takes one of its own.
  void Start() {
    if (started_ && !forkedChild) return;
    if (events_ >= 0) ::close(events_);
    folders_.clear();
    madeHere_.clear();
    watches_.clear();
    stateWatch_ = -1;
    ++stateChanges_;
    started_ = true;
    forkedChild = false;
    events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }

  void Clear() {
    for (const auto& [watch, dir] : watches_) ::inotify_rm_watch(events_, watch);
    folders_.clear();
    watches_.clear();
    madeHere_.clear();
    ApplyEvents();  // drops the removals' own events
  }

  void ApplyEvents() {
    if (events_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(events_, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        Apply(*e);
      }
      // A read takes every event that fits: room left for the largest one
      // means the queue was empty, and no second read is needed to learn it.
      if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
  }

  void Apply(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      // Events were lost: nothing indexed can be trusted.
      ++stateChanges_;
      Clear();
      return;
    }
    if (e.wd == stateWatch_) {
      ++stateChanges_;
      if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) stateWatch_ = -1;  // watched again when asked
      return;
    }
    auto w = watches_.find(e.wd);
    if (w == watches_.end()) return;
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      // The folder itself went away; whatever comes to its path is listed anew.
      Drop(w->second);
      return;
    }
    auto folder = folders_.find(w->second);
    if (folder == folders_.end() || e.len == 0) return;
    const std::string name(e.name);
    const std::string child = w->second + '/' + name;
    // Whatever the name was, a folder indexed under it is no longer there.
    if (folders_.count(child)) Drop(child);
    if (e.mask & (IN_CREATE | IN_MOVED_TO)) {
      const bool made = (e.mask & IN_CREATE) && !(e.mask & IN_ISDIR) && madeHere_.erase(child) > 0;
      Add(folder->second, name, made ? Kind::File : Kind::Unknown);
    }
    if (e.mask & (IN_DELETE | IN_MOVED_FROM)) Remove(folder->second, name);
  }

  static inline bool forkedChild = false;
  std::mutex mutex_;
  bool started_ = false;
  int events_ = -1;
  std::string anchor_;
  std::unordered_map<std::string, Folder> folders_;  // by host folder path
  std::unordered_map<int, std::string> watches_;      // watch -> host folder path
  std::unordered_set<std::string> madeHere_;          // host paths of files made here, not yet told of
  std::string stateFolder_;
  int stateWatch_ = -1;
  std::uint64_t stateChanges_ = 0;
};

FolderIndexes& Indexes() {
  static FolderIndexes indexes;
  static std::once_flag watchForks;
  std::call_once(watchForks, [] { ::pthread_atfork(nullptr, nullptr, FolderIndexes::NoteFork); });
  return indexes;
}

// One host tree a device path is looked up in (the RAM file system, the ROM, a card).
struct Tree {
  std::string path;
  bool alive = true;
  bool found = false;
  bool isFolder = false;
};

}  // namespace

void NoteFileMade(const fs::path& hostPath) { Indexes().NoteFileMade(hostPath.native()); }

std::optional<std::uint64_t> StateFileChanges() {
  if (!IsDeviceAttached()) return std::nullopt;
  return Indexes().ChangesIn((DeviceRoot() / "state").native());
}

std::optional<ResolvedPath> ResolveDevicePath(std::u16string_view path, bool applyEvents) {
  if (!IsDeviceAttached()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  if (path.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  const std::vector<std::u16string_view> parts = SplitComponents(path);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  for (std::u16string_view p : parts) {
    if (!IsValidDeviceName(p)) {
      SetLastError(ERROR_INVALID_NAME);
      return std::nullopt;
    }
  }
  const fs::path& root = DeviceRoot();
  ResolvedPath r;
  if (parts.empty()) {
    r.devicePath = u"\\";
    r.hostPath = r.writePath = root / "fs";
    r.area = PathArea::Root;
    r.exists = r.folderExists = r.isFolder = true;
    return r;
  }

  FolderIndexes& indexes = Indexes();
  if (applyEvents) indexes.Sync();
  const std::string& anchor = root.native();
  std::vector<Tree> trees;
  std::size_t first = 0;
  for (const StorageCardConfig& card : CurrentConfig().cards) {
    if (CompareNoCase(parts[0], card.name) != 0) continue;
    r.area = PathArea::Card;
    r.cardName = card.name;
    r.devicePath = u"\\" + card.name;
    Entry base;
    if (indexes.Find(anchor, anchor + "/cards", card.name, &base) == Lookup::Refused) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    trees.push_back(Tree{anchor + "/cards/" + ToUtf8(card.name)});
    first = 1;
    break;
  }
  if (trees.empty()) trees = {Tree{anchor + "/fs"}, Tree{anchor + "/rom"}};

  r.folderExists = true;
  for (std::size_t i = first; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string shown;
    for (Tree& t : trees) {
      t.found = false;
      if (!t.alive) continue;
      Entry e;
      const Lookup l = indexes.Find(anchor, t.path, parts[i], &e);
      if (l == Lookup::Refused) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
      }
      if (l == Lookup::Found && (last || e.isFolder)) {
        t.found = true;
        t.isFolder = e.isFolder;
        t.path += '/';
        t.path += e.hostName;
        if (shown.empty()) shown = std::move(e.hostName);
      } else {
        t.alive = false;
      }
    }
    if (shown.empty()) shown = ToUtf8(parts[i]);
    // Where the object would be created: in the spelling found on the device.
    for (Tree& t : trees) {
      if (t.found) continue;
      t.path += '/';
      t.path += shown;
    }
    r.devicePath += u"\\" + FromUtf8(shown);
    if (!last && !trees[0].alive && (trees.size() < 2 || !trees[1].alive)) r.folderExists = false;
  }
  r.cardFolder = r.area == PathArea::Card && parts.size() == 1;
  r.writePath = trees[0].path;
  r.exists = r.cardFolder ? true : (trees[0].found || (trees.size() == 2 && trees[1].found));
  if (trees.size() == 2 && trees[1].found) r.romHostPath = trees[1].path;
  if (r.area != PathArea::Card && !trees[0].found && trees[1].found) r.area = PathArea::Rom;
  r.hostPath = r.area == PathArea::Rom ? r.romHostPath : r.writePath;
  r.isFolder = r.cardFolder || (r.area == PathArea::Rom ? trees[1].isFolder : trees[0].found && trees[0].isFolder);
  if (!r.folderExists) {
    r.exists = false;
    r.isFolder = false;
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else if (!r.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  return r;
}

std::u16string DevicePathKey(std::u16string_view path) {
  std::u16string key;
  key.reserve(path.size() + 1);
  bool separator = true;  // a component starts: its backslash is written with its first character
  for (char16_t c : path) {
    if (c == u'\\') {
      separator = true;
      continue;
    }
    if (separator) key += u'\\';
    separator = false;
    key += FoldCase(c);
  }
  return key.empty() ? std::u16string(u"\\") : key;
}

std::optional<std::u16string> DevicePathOfHostFile(const fs::path& hostPath) {
  if (!IsDeviceAttached()) return std::nullopt;
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(fs::absolute(hostPath, ec), ec);
  if (ec) return std::nullopt;
  const fs::path root = fs::weakly_canonical(DeviceRoot(), ec);
  auto under = [&](const fs::path& base, std::u16string prefix) -> std::optional<std::u16string> {
    const fs::path rel = file.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::u16string out = std::move(prefix);
    for (const fs::path& part : rel) {
      if (part == ".") continue;
      out += u"\\" + FromUtf8(part.string());
    }
    return out.empty() ? std::u16string(u"\\") : out;
  };
  for (const StorageCardConfig& card : CurrentConfig().cards) {
    if (auto p = under(root / "cards" / ToUtf8(card.name), u"\\" + card.name)) return p;
  }
  if (auto p = under(root / "fs", u"")) return p;
  return under(root / "rom", u"");
}

}  // namespace ce::host
