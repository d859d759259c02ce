// uvo-device registry DIR [--file PATH]: the device's registry, or a registry
// file (a hive or whole-registry save, by its device path), as keys and values.
#include <cstdio>
#include <optional>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_file.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/device_diff.h"
#include "tools/uvo_device/device_words.h"
#include "tools/uvo_device/export/registry_text.h"

namespace uvotool {
namespace {

using ce::host::RegistryImage;

int RunRegistry(const std::vector<std::string>& args);

const Command kRegistry{"registry", "DIR [--file PATH]", "print the device's registry, or a registry file on it",
                        RunRegistry,
                        "Prints every key of the four roots with its values. With --file, the registry\n"
                        "file at the device path PATH instead (a saved hive or whole-registry save).\n"
                        "\n"
                        "example: uvo-device registry my-device --file '/My Documents/backup.reg'\n"};
const CommandRegistration registration(kRegistry);

int RunRegistry(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kRegistry, args, {{"DIR"}, {"--file"}, {}});
  if (!line) return 2;
  // Both branches below need the attached device: --file names a path on it, not on this computer,
  // and ReadDeviceRegistry reads its live keys.
  if (!AttachForCommand(kRegistry, line->operands[0])) return 1;
  RegistryImage image;
  // Value gives a null pointer when --file was left out, which selects the device's own registry.
  if (const std::string* file = line->Value("--file")) {
    const ce::StreamHandle stream = ce::OpenStream(DevicePathArgument(*file), "rb");
    if (!stream) {
      std::fprintf(stderr, "uvo-device registry: %s: cannot open the file: %s\n", file->c_str(),
                   ErrorInWords(ce::GetLastError()).c_str());
      return 1;
    }
    std::string content;
    // Blocks of 64 KB are read until a read returns 0. The append takes the byte count, so zero
    // bytes inside a hive are kept; the parser gets the content as one string, hence the gathering
    // first.
    std::byte buffer[65536];
    while (const std::size_t n = ce::ReadStream(stream, buffer)) content.append(reinterpret_cast<char*>(buffer), n);
    ce::CloseStream(stream);
    std::string error;
    // The parser yields an image or fills error; a file that does not parse prints nothing to
    // stdout and ends with status 1.
    auto parsed = ce::host::ParseRegistryFile(content, &error);
    if (!parsed) {
      std::fprintf(stderr, "uvo-device registry: %s: not a valid registry file: %s\n", file->c_str(), error.c_str());
      return 1;
    }
    image = std::move(*parsed);
  } else {
    image = ReadDeviceRegistry();
  }
  // Both sources end in the same RegistryImage, so a saved file and the live registry print in the
  // same form.
  std::fputs(RegistryText(image).c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace uvotool
