// uvo-device create DIR [--screen WxH] [--dpi N] [--program PATH]
#include <cstdio>
#include <filesystem>

#include "tools/uvo_device/command.h"
#include "tools/uvo_device/sample_device.h"

namespace uvotool {
namespace {

int RunCreate(const std::vector<std::string>& args);

const Command kCreate{"create", "DIR [--screen WxH] [--dpi 96|192] [--program PATH]",
                      "create a sample device (240x320 at 96 dpi by default) with the program built beside uvo-device installed", RunCreate};
const CommandRegistration registration(kCreate);

// The system's program built beside this tool, installed when no program is named.
std::filesystem::path BuiltProgram() {
  std::error_code ec;
  std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "UVOBackup";
  return !ec && std::filesystem::is_regular_file(beside, ec) ? beside : std::filesystem::path();
}

bool ParseScreen(const std::string& text, SampleDeviceOptions& options) {
  static constexpr struct {
    const char* text;
    int width, height;
  } kScreens[] = {{"240x320", 240, 320}, {"320x240", 320, 240}, {"240x240", 240, 240},
                  {"480x640", 480, 640}, {"640x480", 640, 480}};
  for (const auto& screen : kScreens) {
    if (text == screen.text) {
      options.screenWidth = screen.width;
      options.screenHeight = screen.height;
      return true;
    }
  }
  return false;
}

int RunCreate(const std::vector<std::string>& args) {
  SampleDeviceOptions options;
  std::string dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool hasValue = i + 1 < args.size();
    if (arg == "--screen" && hasValue) {
      if (!ParseScreen(args[++i], options)) {
        return UsageError(kCreate, "screen sizes: 240x320, 320x240, 240x240, 480x640, 640x480");
      }
    } else if (arg == "--dpi" && hasValue) {
      const std::string& dpi = args[++i];
      if (dpi != "96" && dpi != "192") return UsageError(kCreate, "dpi is 96 or 192");
      options.dpi = std::stoi(dpi);
    } else if (arg == "--program" && hasValue) {
      options.program = args[++i];
    } else if (arg.starts_with("--") || !dir.empty()) {
      return UsageError(kCreate, "unexpected argument '" + arg + "'");
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) return UsageError(kCreate, "no device folder given");
  if (options.program.empty()) options.program = BuiltProgram();
  std::string error;
  if (!CreateSampleDevice(dir, options, &error)) {
    std::fprintf(stderr, "uvo-device create: %s: %s\n", dir.c_str(), error.c_str());
    return 1;
  }
  std::printf("created device %s (%dx%d at %d dpi)\n", dir.c_str(), options.screenWidth, options.screenHeight,
              options.dpi);
  return 0;
}

}  // namespace
}  // namespace uvotool
