#include "platform/kernel/device_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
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

// Finds name in the host folder dir: the exact name first (the common case), and
// only on a miss a scan of the folder for a name equal but for letter case.
Lookup FindEntry(const fs::path& dir, std::u16string_view name, Entry* found) {
  struct stat st {};
  const std::string exact = ToUtf8(name);
  if (::lstat((dir / exact).c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Lookup::Refused;
    found->hostName = exact;
    found->isFolder = S_ISDIR(st.st_mode);
    return Lookup::Found;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return Lookup::Missing;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (CompareNoCase(FromUtf8(n), name) != 0) continue;
    if (::lstat((dir / e->d_name).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Lookup::Refused;
    found->hostName = e->d_name;
    found->isFolder = S_ISDIR(st.st_mode);
    return Lookup::Found;
  }
  return Lookup::Missing;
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
