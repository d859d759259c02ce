// uvo-device create DIR [--screen WxH] [--dpi 96|192] [--program PATH] [--fill SIZE]
//                       [--storage SIZE] [--card SIZE]
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/kernel/device_image.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/sample_device.h"

namespace uvotool {
namespace {

// Declared ahead because kCreate stores its address, while the body needs kCreate for parsing and
// usage errors.
int RunCreate(const std::vector<std::string>& args);

const Command kCreate{
    "create", "DIR [--screen WxH] [--dpi 96|192] [--program FILE] [--fill SIZE] [--storage SIZE] [--card SIZE]",
    "create a sample device in a new folder", RunCreate,
    "The sample device holds documents, pictures, mail, databases, a registry, a storage\n"
    "card and the usual processes; its clock reads 14 May 2006, 08:30. DIR must not exist\n"
    "or be empty.\n"
    "\n"
    "  --screen WxH    the screen, 240x320 by default; the pages are laid out for\n"
    "                  240x320, 320x240 or 240x240 at 96 dpi and\n"
    "                  480x640, 640x480 or 480x480 at 192 dpi\n"
    "  --dpi 96|192    the screen's resolution; given alone, 192 picks 480x640\n"
    "  --program FILE  the program installed as \\Program Files\\UVO BackUp\\UVOBackup.exe;\n"
    "                  without it the UVOBackup built beside uvo-device, or a placeholder\n"
    "  --fill SIZE     adds about SIZE (like 500KB, 300MB or 2GB) of content mixed as on a\n"
    "                  device in daily use: documents and notes, mail with attachments,\n"
    "                  pictures and music, a few large files, thousands of contacts and\n"
    "                  appointments; the same SIZE always gives the same device\n"
    "  --storage SIZE  the size of the device's storage, 128MB by default; with --fill,\n"
    "                  by default twice what the files take when that is more\n"
    "  --card SIZE     the size of the storage card, 1GB by default\n"
    "\n"
    "Sizes are like 500KB, 300MB or 2GB. Writing past a volume's size fails as on a\n"
    "full device; a --storage or --card the content does not fit in is refused.\n"
    "\n"
    "example: uvo-device create my-device --screen 640x480 --dpi 192\n"
    "         uvo-device create big-device --fill 300MB\n"
    "         uvo-device create small-device --storage 32MB --card 64MB\n"};
const CommandRegistration registration(kCreate);

// The system's program built beside this tool, installed when no program is named.
std::filesystem::path BuiltProgram() {
  // When the link cannot be read, beside becomes a bare relative name; testing ec first keeps a
  // UVOBackup in the current folder from being picked up. An empty path means that no built
  // program was found.
  std::error_code ec;
  std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "UVOBackup";
  return !ec && std::filesystem::is_regular_file(beside, ec) ? beside : std::filesystem::path();
}

std::optional<std::pair<int, int>> ParseScreen(const std::string& text) {
  int width = 0, height = 0;
  char end = 0;
  // The trailing %c catches leftover text: "240x320" fills two fields and passes, "240x320p" fills
  // three and is refused.
  if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) != 2 || width <= 0 || height <= 0) return std::nullopt;
  return std::pair{width, height};
}

// "500KB", "300MB", "2GB" (any letter case) in bytes; at most 1 TB.
std::optional<std::uint64_t> ParseBytes(const std::string& text) {
  // Stops after seven digits, so an eighth lands in the unit and the text is refused. This also
  // keeps the shift below from overflowing, since 9999999 shifted by 30 bits still fits in 64.
  std::size_t digits = 0;
  while (digits < text.size() && digits < 7 && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  std::string unit = text.substr(digits);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The shift is the power of two of the unit: "300MB" gives 300 << 20, which is 314572800 bytes.
  // A number without a unit is refused.
  const int shift = unit == "KB" ? 10 : unit == "MB" ? 20 : unit == "GB" ? 30 : -1;
  if (digits == 0 || shift < 0) return std::nullopt;
  const std::uint64_t bytes = std::stoull(text.substr(0, digits)) << shift;
  // The limit itself is allowed: 1024GB is exactly 1 << 40 and passes, 1025GB does not. Zero is
  // refused, which leaves 0 free to mean "not given" in the options.
  if (bytes == 0 || bytes > (1ull << 40)) return std::nullopt;
  return bytes;
}

// What a create that failed made goes again: the folder, or what it put in a
// folder that was there and empty.
void RemoveMade(const std::filesystem::path& dir, bool folderWasThere) {
  // The device is detached before its files are deleted, so none stays attached to a folder that
  // is being emptied.
  ce::host::DetachDevice();
  std::error_code ec;
  if (!folderWasThere) {
    std::filesystem::remove_all(dir, ec);
    return;
  }
  // Only the entries go; the folder itself was there before the command and stays.
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

// Checks the options before touching the disk, so a usage error leaves nothing behind. Returns 2
// for wrong usage, 1 when the device cannot be made and 0 on success.
int RunCreate(const std::vector<std::string>& args) {
  std::optional<CommandLine> line =
      ParseCommandLine(kCreate, args,
                       {{"DIR"}, {"--screen", "--dpi", "--program", "--fill", "--storage", "--card"}, {}});
  if (!line) return 2;
  const std::string& dir = line->operands[0];
  std::optional<std::pair<int, int>> size;
  if (const std::string* screen = line->Value("--screen"); screen && !(size = ParseScreen(*screen))) {
    return UsageError(kCreate, "'" + *screen + "' is no screen size like 240x320");
  }
  // 0 stands for "not given" and matches any screen below.
  int dpi = 0;
  if (const std::string* text = line->Value("--dpi")) {
    // Comparing the text first means that std::stoi only sees "96" or "192" and cannot throw.
    if (*text != "96" && *text != "192") return UsageError(kCreate, "the dpi is 96 or 192, not '" + *text + "'");
    dpi = std::stoi(*text);
  }
  // Either value alone picks the first screen that fits it; both must name a screen the pages are made for.
  const DeviceScreen* chosen = nullptr;
  // The order of kDeviceScreens decides the defaults: with no option its first entry is taken, and
  // with --dpi 192 alone the first one at 192. The help text names those results, so reordering
  // the table means changing it too.
  for (const DeviceScreen& screen : kDeviceScreens) {
    if ((!size || (screen.width == size->first && screen.height == size->second)) && (!dpi || screen.dpi == dpi)) {
      chosen = &screen;
      break;
    }
  }
  if (!chosen) {
    // size is read here without a check. That holds as long as the table has a screen for 96 and
    // one for 192, because then a search can only fail when a size was given.
    std::string asked = std::to_string(size->first) + "x" + std::to_string(size->second) +
                        (dpi ? " at " + std::to_string(dpi) + " dpi" : "");
    return UsageError(kCreate, "no page is laid out for " + asked + "; screens: " + DeviceScreensText());
  }
  SampleDeviceOptions options;
  // Pairs each option name with the field it fills, so the three sizes share one parser and one
  // error message. An option that is absent leaves its field at 0.
  for (auto [name, bytes] : {std::pair{"--fill", &options.fillBytes}, std::pair{"--storage", &options.storageBytes},
                             std::pair{"--card", &options.cardBytes}}) {
    const std::string* text = line->Value(name);
    const std::optional<std::uint64_t> parsed = text ? ParseBytes(*text) : std::nullopt;
    if (text && !parsed) {
      return UsageError(kCreate,
                        std::string(name) + ": '" + *text + "' is no size like 300MB (KB, MB or GB, up to 1024GB)");
    }
    *bytes = parsed.value_or(0);
  }
  // Taken from the chosen entry and not from the arguments, as either the size or the dpi may have
  // been left out.
  options.screenWidth = chosen->width;
  options.screenHeight = chosen->height;
  options.dpi = chosen->dpi;
  const std::string* program = line->Value("--program");
  options.program = program ? std::filesystem::path(*program) : BuiltProgram();
  std::error_code ec;
  // Both answers must be taken before CreateSampleDevice runs, since afterwards the folder may
  // exist and hold files whatever was there before.
  const bool folderWasThere = std::filesystem::exists(dir, ec);
  // A folder that already held something is never cleaned up, so a create refused because of its
  // contents does not delete them. is_empty gives false on an error, which also means hands off.
  const bool mayRemove = !folderWasThere || std::filesystem::is_empty(dir, ec);
  std::string error;
  if (!CreateSampleDevice(dir, options, &error)) {
    std::fprintf(stderr, "uvo-device create: %s: %s\n", dir.c_str(), error.c_str());
    // The error is printed first, then the partial device is removed, so the same command can be
    // run again.
    if (mayRemove) RemoveMade(dir, folderWasThere);
    return 1;
  }
  std::printf("created device %s (%dx%d at %d dpi)\n", dir.c_str(), options.screenWidth, options.screenHeight,
              options.dpi);
  return 0;
}

}  // namespace
}  // namespace uvotool
