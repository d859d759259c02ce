/*
 * Turns a registry image into checksummed text and back. The text is a header, then a root line
 * for each root followed by its key and value lines, then an end line with a checksum of
 * everything before it. A value belongs to the nearest key line above it, or to the root itself
 * when no key line has come yet. Writer and parser must change together. The parser returns an
 * image only when the whole text passes, so callers can check a file before they touch stored
 * keys.
 */
#include "platform/registry/registry_file.h"

#include <zlib.h>

#include <cstdio>
#include <set>

#include "platform/kernel/device_paths.h"

namespace ce::host {
namespace {

constexpr std::string_view kHeader = "UVO registry file 1\n";
// The index is the root's number less 0x80000000 in both directions, so the order must stay.
constexpr const char* kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

std::string Escape(std::u16string_view text, bool name) {
  std::string out;
  for (char16_t c : text) {
    // Quotes are escaped because ParseValue ends a name at the first quote, and percent signs
    // because they start an escape. A surrogate pair becomes two escapes, as the loop works on
    // single UTF-16 units.
    if (c >= 0x20 && c < 0x7F && c != '%' && c != '"' && !(name && c == '\\')) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%%u%04x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 8) return false;
  *value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    *value = *value << 4 | static_cast<unsigned>(d);
  }
  return true;
}

std::optional<std::u16string> Unescape(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      std::uint64_t unit = 0;
      // The length test comes first so that the reads after it stay inside the text. %u0025 gives
      // 0x25, a percent sign.
      if (text.size() - i < 6 || text[i + 1] != 'u' || !ParseHex(text.substr(i + 2, 4), &unit)) return std::nullopt;
      out.push_back(static_cast<char16_t>(unit));
      // Five here and one from the loop step over the escape's six characters.
      i += 5;
    } else if (c >= 0x20 && c < 0x7F && c != '"') {
      out.push_back(static_cast<char16_t>(c));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::uint32_t Crc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

bool Refuse(std::string* error, std::size_t line, const std::string& reason) {
  if (error != nullptr) *error = "line " + std::to_string(line) + ": " + reason;
  return false;
}

// One "value" line's fields after the keyword.
bool ParseValue(std::string_view rest, RegistryValueImage* value) {
  // As an example, "Port" 4 01000000 gives the name Port, type 4 and the bytes 01 00 00 00.
  if (rest.size() < 2 || rest[0] != '"') return false;
  const std::size_t close = rest.find('"', 1);
  if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ' ') return false;
  auto name = Unescape(rest.substr(1, close - 1));
  if (!name) return false;
  value->name = std::move(*name);
  rest.remove_prefix(close + 2);
  const std::size_t space = rest.find(' ');
  const std::string_view type = rest.substr(0, space);
  // Ten digits are enough for 4294967295 and cannot overflow t before the range test.
  if (type.empty() || type.size() > 10) return false;
  std::uint64_t t = 0;
  for (char c : type) {
    if (c < '0' || c > '9') return false;
    t = t * 10 + static_cast<unsigned>(c - '0');
  }
  if (t > 0xFFFFFFFF) return false;
  value->type = static_cast<std::uint32_t>(t);
  // Missing data gives an empty value, with or without the trailing space that FormatRegistryFile
  // leaves.
  const std::string_view hex = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  if (hex.size() % 2 != 0) return false;
  value->data.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    value->data.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace

std::string RootKeyName(std::uint32_t root) {
  return root >= 0x80000000 && root <= 0x80000003 ? kRoots[root - 0x80000000] : "";
}

std::string FormatRegistryFile(const RegistryImage& image) {
  std::string out(kHeader);
  for (const RegistryRootImage& root : image.roots) {
    out += "root " + RootKeyName(root.root) + "\n";
    for (const RegistryKeyImage& key : root.keys) {
      // The root's own entry has no key line; its values follow the root line directly.
      if (!key.path.empty()) out += "key " + Escape(key.path, false) + "\n";
      for (const RegistryValueImage& value : key.values) {
        out += "value \"" + Escape(value.name, true) + "\" " + std::to_string(value.type) + " ";
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::uint8_t b : value.data) {
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 15]);
        }
        out += "\n";
      }
    }
  }
  char end[32];
  std::snprintf(end, sizeof end, "end %08x\n", Crc(out));
  return out + end;
}

std::optional<RegistryImage> ParseRegistryFile(std::string_view text, std::string* error) {
  RegistryImage image;
  if (!text.starts_with(kHeader)) {
    Refuse(error, 1, "not a registry file");
    return std::nullopt;
  }
  std::set<std::uint32_t> roots;
  std::set<std::u16string> paths;  // keys of the current root, case folded
  std::size_t pos = kHeader.size();
  std::size_t line = 1;
  while (true) {
    ++line;
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) {
      Refuse(error, line, "the file ends before its end line");
      return std::nullopt;
    }
    const std::string_view l = text.substr(pos, eol - pos);
    if (l.starts_with("end ")) {
      std::uint64_t crc = 0;
      // Twelve characters are the keyword, its space and eight digits, so a checksum without its
      // leading zeros is refused. It covers the text up to the start of this line, as in
      // FormatRegistryFile.
      if (!ParseHex(l.substr(4), &crc) || l.size() != 12 || crc != Crc(text.substr(0, pos))) {
        Refuse(error, line, "checksum does not match");
        return std::nullopt;
      }
      if (eol + 1 != text.size()) {
        Refuse(error, line + 1, "data after the end line");
        return std::nullopt;
      }
      return image;
    }
    if (l.starts_with("root ")) {
      const std::string_view name = l.substr(5);
      std::uint32_t root = 0;
      for (std::uint32_t r = 0; r < 4; ++r) {
        if (name == kRoots[r]) root = 0x80000000 + r;
      }
      if (root == 0 || !roots.insert(root).second) {
        Refuse(error, line, "unknown or repeated root key");
        return std::nullopt;
      }
      // Each root starts with an empty-path key for the values before its first key line, so
      // keys.back() below has an element to return.
      image.roots.push_back({root, {RegistryKeyImage{}}});
      paths.clear();
    } else if (l.starts_with("key ") && !image.roots.empty()) {
      auto path = Unescape(l.substr(4));
      const std::size_t slash = path ? path->rfind(u'\\') : 0;
      // A\B\C needs an earlier A\B under the same root, ignoring case. A path without a backslash
      // hangs directly from the root.
      const bool parentKnown = path && (slash == std::u16string::npos || paths.count(FoldCase(path->substr(0, slash))));
      // The failed-parse test must come first, as the later ones dereference path. The insert
      // comes last so that only a well-formed path is remembered.
      if (!path || path->empty() || path->front() == u'\\' || path->back() == u'\\' || !parentKnown ||
          path->find(u"\\\\") != std::u16string::npos || !paths.insert(FoldCase(*path)).second) {
        Refuse(error, line, "bad key path");
        return std::nullopt;
      }
      image.roots.back().keys.push_back({std::move(*path), {}});
    } else if (l.starts_with("value ") && !image.roots.empty()) {
      RegistryValueImage value;
      auto& values = image.roots.back().keys.back().values;
      if (!ParseValue(l.substr(6), &value)) {
        Refuse(error, line, "bad value");
        return std::nullopt;
      }
      for (const auto& v : values) {
        // Names that differ only in case would share one row in WriteValue, the later replacing
        // the earlier, so the file is refused instead.
        if (FoldCase(v.name) == FoldCase(value.name)) {
          Refuse(error, line, "repeated value");
          return std::nullopt;
        }
      }
      values.push_back(std::move(value));
    } else {
      Refuse(error, line, "unknown line");
      return std::nullopt;
    }
    pos = eol + 1;
  }
}

}  // namespace ce::host
