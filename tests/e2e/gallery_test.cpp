// uvo-device gallery: every page of the system in each layout at both
// resolutions, run as the built tool on devices in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool with args, or the whole command line when withTool is false.
int Tool(const std::string& args, std::string* out = nullptr, bool withTool = true) {
  uvo::test::CommandResult run = uvo::test::RunShell(withTool ? std::string(UVO_DEVICE_BIN) + " " + args : args);
  if (out) *out = run.output;
  return run.status;
}

// Width and height from a PNG file's header; 0, 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> PngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
  auto big = [&](int at) {
    return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 | std::uint32_t{header[at + 2]} << 8 |
           header[at + 3];
  };
  return {big(16), big(20)};
}

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-gallery-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }
  fs::path dir_;
};

TEST_F(Gallery, RendersEveryPageInEveryLayoutAtBothResolutions) {
  // Without --devices the devices are made in a temporary folder and removed.
  fs::create_directories(dir_ / "tmp");
  std::string out;
  ASSERT_EQ(Tool("TMPDIR=" + Quote(dir_ / "tmp") + " " + UVO_DEVICE_BIN + " gallery " + Quote(dir_ / "out"), &out, false),
            0)
      << out;
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(out, "66 pictures in " + (dir_ / "out").string() + "\n");
  const char* pages[] = {"IDD_MAINMENU", "IDD_OPTION",   "IDD_PATHMENU", "IDD_NOTICE",  "IDD_WARN",     "IDD_ABOUTBOX",
                         "IDD_PROCESS",  "IDD_SFX",      "IDD_SCHEDULE", "IDD_SCHPATH", "IDD_SCHFINISH"};
  struct Layout {
    const char* suffix;
    std::uint32_t width, height;
  };
  for (const char* page : pages) {
    for (const Layout& layout : {Layout{"_P_96", 240, 320}, Layout{"_L_96", 320, 240}, Layout{"_S_96", 240, 240},
                                 Layout{"_P_192", 480, 640}, Layout{"_L_192", 640, 480}, Layout{"_S_192", 480, 480}}) {
      std::string name = std::string(page) + layout.suffix + ".png";
      SCOPED_TRACE(name);
      EXPECT_EQ(PngSize(dir_ / "out" / name), std::make_pair(layout.width, layout.height));
    }
  }
}

// --devices DIR keeps the devices and reuses them: a device of another screen in
// its place is refused, and so is a DIR that is itself a device.
TEST_F(Gallery, DevicesFolderIsCheckedBeforeUse) {
  ASSERT_EQ(Tool("create " + Quote(dir_ / "devices" / "240x320-96") + " --screen 320x240"), 0);
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"gallery " + Quote(dir_ / "out") + " --devices " + Quote(dir_ / "devices"), 1,
       "the device's screen is not 240x320 at 96 dpi"},
      {"gallery " + Quote(dir_ / "out") + " --devices " + Quote(dir_ / "devices" / "240x320-96"), 1, "is a device"},
      {"gallery", 2, "missing OUT"},
      {"gallery a b", 2, "unexpected argument 'b'"},
      {"gallery " + Quote(dir_ / "out") + " --devices", 2, "--devices needs a value"},
      {"gallery --help", 0, "usage: uvo-device gallery OUT [--devices DIR]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(Tool(c.args, &out), c.status);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "devices" / "240x320-96" / "240x320-96"));
}

}  // namespace
