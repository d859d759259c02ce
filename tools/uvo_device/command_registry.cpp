// uvo-device registry DIR [--file PATH]: the device's registry, or a registry
// file (a hive or whole-registry save, by its device path), as keys and values.
#include <cstdio>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/streams.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_file.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/device_diff.h"

namespace uvotool {
namespace {

using ce::host::RegistryImage;
using ce::host::RegistryKeyImage;
using ce::host::RegistryRootImage;

int RunRegistry(const std::vector<std::string>& args);

const Command kRegistry{"registry", "DIR [--file PATH]", "print the registry, or a registry file", RunRegistry};
const CommandRegistration registration(kRegistry);

std::string Text(const std::vector<std::uint8_t>& data) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  while (!text.empty() && text.back() == 0) text.pop_back();
  std::string out = "\"";
  for (char16_t c : text) out += c == 0 ? std::string("\" \"") : ce::ToUtf8(std::u16string(1, c));
  return out + "\"";
}

std::string Describe(const ce::host::RegistryValueImage& v) {
  char buf[16];
  switch (v.type) {
    case ce::REG_SZ: return "sz " + Text(v.data);
    case ce::REG_EXPAND_SZ: return "expand_sz " + Text(v.data);
    case ce::REG_MULTI_SZ: return "multi_sz " + Text(v.data);
    case ce::REG_DWORD:
      if (v.data.size() == 4) {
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

void Print(const RegistryImage& image) {
  for (const RegistryRootImage& root : image.roots) {
    for (const RegistryKeyImage& key : root.keys) {
      std::printf("%s%s%s\n", ce::host::RootKeyName(root.root).c_str(), key.path.empty() ? "" : "\\",
                  ce::ToUtf8(key.path).c_str());
      for (const auto& v : key.values) {
        std::printf("  %s = %s\n", v.name.empty() ? "(default)" : ("\"" + ce::ToUtf8(v.name) + "\"").c_str(),
                    Describe(v).c_str());
      }
    }
  }
}

int RunRegistry(const std::vector<std::string>& args) {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--file")) {
    return UsageError(kRegistry, "give the device folder, and --file PATH for a registry file");
  }
  if (!AttachForCommand(kRegistry, args[0])) return 1;
  RegistryImage image;
  if (args.size() == 3) {
    const ce::StreamHandle stream = ce::OpenStream(ce::FromUtf8(args[2]), "rb");
    if (!stream) {
      std::fprintf(stderr, "uvo-device registry: %s: cannot open the file\n", args[2].c_str());
      return 1;
    }
    std::string content;
    std::byte buffer[65536];
    while (const std::size_t n = ce::ReadStream(stream, buffer)) content.append(reinterpret_cast<char*>(buffer), n);
    ce::CloseStream(stream);
    std::string error;
    auto parsed = ce::host::ParseRegistryFile(content, &error);
    if (!parsed) {
      std::fprintf(stderr, "uvo-device registry: %s: not a valid registry file: %s\n", args[2].c_str(), error.c_str());
      return 1;
    }
    image = std::move(*parsed);
  } else {
    image = ReadDeviceRegistry();
  }
  Print(image);
  return 0;
}

}  // namespace
}  // namespace uvotool
