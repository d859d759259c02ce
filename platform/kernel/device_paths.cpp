#include "platform/kernel/device_paths_host.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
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

struct Entry {
  std::string hostName;
  bool isFolder = false;
};

std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

// The folded names of host folders looked up before, so that a name missing in
// its exact spelling (every new file) is answered without listing the folder
// again: a folder of thousands of messages would otherwise cost a listing per
// new file. The host tells of every entry added, removed or renamed in an
// indexed folder (inotify), by this program or any other, before the call that
// made the change returns; the index applies those events before it answers.
class FolderIndexes {
 public:
  static void NoteFork() { forkedChild = true; }

  // The host name in dir equal to name but for letter case, or empty.
  std::string Find(const fs::path& dir, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    Refresh();
    const std::u16string key = Folded(name);
    auto it = folders_.find(dir.native());
    if (it == folders_.end()) {
      if (folders_.size() >= kMaxFolders) Clear();
      // Watched before listed, so that no change falls between the two.
      const int watch = events_ < 0 ? -1
                                    : ::inotify_add_watch(events_, dir.c_str(),
                                                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      Folder listed;
      if (!List(dir, &listed)) {
        if (watch >= 0) ::inotify_rm_watch(events_, watch);
        return {};
      }
      if (watch < 0) return First(listed, key);
      if (auto old = watches_.find(watch); old != watches_.end()) folders_.erase(old->second);
      watches_[watch] = dir.native();
      it = folders_.emplace(dir.native(), std::move(listed)).first;
      ApplyEvents();  // changes made while the folder was listed
    }
    return First(it->second, key);
  }

 private:
  struct Folder {
    // folded name -> host names, in the order first seen (two host names may
    // differ in letter case only when made behind the device's back)
    std::unordered_map<std::u16string, std::vector<std::string>> names;
  };
  static constexpr std::size_t kMaxFolders = 256;

  static bool List(const fs::path& dir, Folder* folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return false;
    while (const dirent* e = ::readdir(d.get())) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") Add(*folder, std::string(n));
    }
    return true;
  }

  static void Add(Folder& folder, std::string hostName) {
    std::vector<std::string>& names = folder.names[Folded(FromUtf8(hostName))];
    if (std::find(names.begin(), names.end(), hostName) == names.end()) names.push_back(std::move(hostName));
  }

  static void Remove(Folder& folder, const std::string& hostName) {
    auto it = folder.names.find(Folded(FromUtf8(hostName)));
    if (it == folder.names.end()) return;
    std::erase(it->second, hostName);
    if (it->second.empty()) folder.names.erase(it);
  }

  static std::string First(const Folder& folder, const std::u16string& key) {
    auto it = folder.names.find(key);
    return it == folder.names.end() ? std::string() : it->second.front();
  }

  // A fresh start in a new process: a forked child shares the parent's
  // event queue, so it takes one of its own.
  void Refresh() {
    if (started_ && !forkedChild) {
      ApplyEvents();
      return;
    }
    if (events_ >= 0) ::close(events_);
    folders_.clear();
    watches_.clear();
    started_ = true;
    forkedChild = false;
    events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }

  void Clear() {
    for (const auto& [watch, dir] : watches_) ::inotify_rm_watch(events_, watch);
    folders_.clear();
    watches_.clear();
    ApplyEvents();  // drops the removals' own events
  }

  void ApplyEvents() {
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
    }
  }

  void Apply(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      // Events were lost: nothing indexed can be trusted.
      Clear();
      return;
    }
    auto w = watches_.find(e.wd);
    if (w == watches_.end()) return;
    auto folder = folders_.find(w->second);
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      // The folder itself went away; whatever comes to its path is listed anew.
      if (!(e.mask & IN_IGNORED)) ::inotify_rm_watch(events_, e.wd);
      if (folder != folders_.end()) folders_.erase(folder);
      watches_.erase(w);
      return;
    }
    if (folder == folders_.end() || e.len == 0) return;
    const std::string name(e.name);
    if (e.mask & (IN_CREATE | IN_MOVED_TO)) Add(folder->second, name);
    if (e.mask & (IN_DELETE | IN_MOVED_FROM)) Remove(folder->second, name);
  }

  static inline bool forkedChild = false;
  std::mutex mutex_;
  bool started_ = false;
  int events_ = -1;
  std::unordered_map<std::string, Folder> folders_;  // by host folder path
  std::unordered_map<int, std::string> watches_;      // watch -> host folder path
};

FolderIndexes& Indexes() {
  static FolderIndexes indexes;
  static std::once_flag watchForks;
  std::call_once(watchForks, [] { ::pthread_atfork(nullptr, nullptr, FolderIndexes::NoteFork); });
  return indexes;
}

// Finds name in the host folder dir: the exact name first (the common case),
// then a name equal but for letter case through the folder's index.
Lookup FindEntry(const fs::path& dir, std::u16string_view name, Entry* found) {
  struct stat st {};
  std::string hostName = ToUtf8(name);
  if (::lstat((dir / hostName).c_str(), &st) != 0) {
    hostName = Indexes().Find(dir, name);
    if (hostName.empty() || ::lstat((dir / hostName).c_str(), &st) != 0) return Lookup::Missing;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Lookup::Refused;
  found->hostName = std::move(hostName);
  found->isFolder = S_ISDIR(st.st_mode);
  return Lookup::Found;
}

// One host tree a device path is looked up in (the RAM file system, the ROM, a card).
struct Tree {
  fs::path path;
  bool alive = true;
  bool found = false;
};

}  // namespace

std::optional<ResolvedPath> ResolveDevicePath(std::u16string_view path) {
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
    r.exists = r.folderExists = true;
    return r;
  }

  std::vector<Tree> trees;
  std::size_t first = 0;
  for (const StorageCardConfig& card : CurrentConfig().cards) {
    if (CompareNoCase(parts[0], card.name) != 0) continue;
    r.area = PathArea::Card;
    r.cardName = card.name;
    r.devicePath = u"\\" + card.name;
    const fs::path base = root / "cards" / ToUtf8(card.name);
    struct stat st {};
    if (::lstat(base.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return std::nullopt;
    }
    trees.push_back(Tree{base});
    first = 1;
    break;
  }
  if (trees.empty()) trees = {Tree{root / "fs"}, Tree{root / "rom"}};

  r.folderExists = true;
  for (std::size_t i = first; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::u16string shown;
    for (Tree& t : trees) {
      t.found = false;
      if (!t.alive) continue;
      Entry e;
      const Lookup l = FindEntry(t.path, parts[i], &e);
      if (l == Lookup::Refused) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
      }
      if (l == Lookup::Found && (last || e.isFolder)) {
        t.found = true;
        t.path /= e.hostName;
        if (shown.empty()) shown = FromUtf8(e.hostName);
      } else {
        t.alive = false;
      }
    }
    if (shown.empty()) shown = parts[i];
    // Where the object would be created: in the spelling found on the device.
    for (Tree& t : trees) {
      if (!t.found) t.path /= ToUtf8(shown);
    }
    r.devicePath += u"\\" + shown;
    if (!last && !trees[0].alive && (trees.size() < 2 || !trees[1].alive)) r.folderExists = false;
  }
  r.cardFolder = r.area == PathArea::Card && parts.size() == 1;
  r.writePath = trees[0].path;
  r.exists = r.cardFolder ? true : (trees[0].found || (trees.size() == 2 && trees[1].found));
  if (trees.size() == 2 && trees[1].found) r.romHostPath = trees[1].path;
  if (r.area != PathArea::Card && !trees[0].found && trees[1].found) r.area = PathArea::Rom;
  r.hostPath = r.area == PathArea::Rom ? r.romHostPath : r.writePath;
  if (!r.folderExists) {
    r.exists = false;
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else if (!r.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  return r;
}

std::u16string DevicePathKey(std::u16string_view path) {
  std::u16string key;
  for (std::u16string_view p : SplitComponents(path)) {
    key += u'\\';
    for (char16_t c : p) key += FoldCase(c);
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
