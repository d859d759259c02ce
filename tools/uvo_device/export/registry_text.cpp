/*
 * Prints a registry image as text by walking its roots, keys and values in the order they are
 * stored. Describe chooses the form by the value's type: string types go through Texts, which
 * decodes and quotes them, and what has no form of its own is shown as hex bytes. CountRegistry
 * makes the same walk but only adds up sizes.
 */
#include "tools/uvo_device/export/registry_text.h"

#include <cstdio>

#include "platform/kernel/device_paths.h"
#include "platform/registry/registry.h"
#include "tools/uvo_device/device_words.h"

namespace uvotool {
namespace {

// The UTF-16 texts of string data, split at NULs, trailing NULs dropped.
std::string Texts(const std::vector<std::uint8_t>& data) {
  std::u16string text;
  // Low byte first; an odd byte at the end is left out.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  while (!text.empty() && text.back() == 0) text.pop_back();
  std::string out;
  std::size_t at = 0;
  do {
    // The clamp ends the loop: npos + 1 would wrap to 0 and start again. For "ab", NUL, "c" the
    // ends are 2 and 4, and at = 5 is past the size of 4. Empty data still passes once and gives
    // "".
    const std::size_t end = std::min(text.find(u'\0', at), text.size());
    out += (at ? " " : "") + QuotedText(std::u16string_view(text).substr(at, end - at));
    at = end + 1;
  } while (at <= text.size());
  return out;
}

std::string Describe(const ce::host::RegistryValueImage& v) {
  char buf[16];
  switch (v.type) {
    case ce::REG_SZ: return "sz " + Texts(v.data);
    case ce::REG_EXPAND_SZ: return "expand_sz " + Texts(v.data);
    case ce::REG_MULTI_SZ: return "multi_sz " + Texts(v.data);
    case ce::REG_DWORD:
      if (v.data.size() == 4) {
        // The top byte is made unsigned first, since shifting it as an int could reach the sign
        // bit.
        std::snprintf(buf, sizeof buf, "0x%08x", v.data[0] | v.data[1] << 8 | v.data[2] << 16 | unsigned{v.data[3]} << 24);
        return std::string("dword ") + buf;
      }
      [[fallthrough]];
    default: {
      std::string out = "type " + std::to_string(v.type) + " hex";
      for (std::uint8_t b : v.data) {
        std::snprintf(buf, sizeof buf, " %02x", b);
        out += buf;
      }
      return out;
    }
  }
}

}  // namespace

std::string RegistryText(const ce::host::RegistryImage& image) {
  std::string out;
  for (const ce::host::RegistryRootImage& root : image.roots) {
    for (const ce::host::RegistryKeyImage& key : root.keys) {
      out += ce::host::RootKeyName(root.root) + (key.path.empty() ? "" : "\\") + ce::ToUtf8(key.path) + "\n";
      for (const auto& v : key.values) {
        // The unquoted (default) stays distinct from a value really named that, which is quoted.
        out += "  " + (v.name.empty() ? std::string("(default)") : QuotedText(v.name)) + " = " + Describe(v) + "\n";
      }
    }
  }
  return out;
}

RegistryCounts CountRegistry(const ce::host::RegistryImage& image) {
  RegistryCounts counts;
  for (const ce::host::RegistryRootImage& root : image.roots) {
    counts.keys += root.keys.size();
    for (const ce::host::RegistryKeyImage& key : root.keys) counts.values += key.values.size();
  }
  return counts;
}

}  // namespace uvotool
