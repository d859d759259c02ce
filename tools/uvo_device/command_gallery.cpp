// uvo-device gallery DIR OUT: every page of the system in each layout at 96 and
// 192 dpi as PNG files, taken from the screen as a user of the device sees it.
// DIR holds one device per screen (created when missing); pages are opened
// through the dialog kit with a page procedure that only answers the kit, so
// pages show their templates alone.
#include <cstdio>
#include <filesystem>
#include <string>

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/screen.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/sample_device.h"

namespace uvotool {
namespace {

int RunGallery(const std::vector<std::string>& args);

const Command kGallery{"gallery", "DIR OUT", "render every page in each layout at 96 and 192 dpi as PNG files",
                       RunGallery};
const CommandRegistration registration(kGallery);

struct GalleryScreen {
  const char* layout;
  int width, height, dpi;
};
constexpr GalleryScreen kScreens[] = {{"P", 240, 320, 96}, {"L", 320, 240, 96}, {"S", 240, 240, 96},
                                      {"P", 480, 640, 192}, {"L", 640, 480, 192}, {"S", 480, 480, 192}};

constexpr const char16_t* kPages[] = {u"IDD_MAINMENU", u"IDD_OPTION",   u"IDD_PATHMENU", u"IDD_NOTICE",
                                      u"IDD_WARN",     u"IDD_ABOUTBOX", u"IDD_PROCESS",  u"IDD_SFX",
                                      u"IDD_SCHEDULE", u"IDD_SCHPATH",  u"IDD_SCHFINISH"};

constexpr std::uint32_t kShoot = ce::WM_USER + 500;

std::filesystem::path gShotFile;
std::string gShotError;

// Answers 0 to the kit; once up, paints everything, takes the picture and ends.
std::intptr_t GalleryPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM, ce::LPARAM) {
  if (message == ce::WM_INITDIALOG) {
    ce::PostMessage(page, kShoot, 0, 0);
    return 1;
  }
  if (message != kShoot) return 0;
  for (ce::WindowHandle top : ce::TopLevelWindows()) ce::UpdateWindow(top);
  if (!ce::host::SaveScreenshot(gShotFile, &gShotError)) gShotError = gShotError.empty() ? "failed" : gShotError;
  ce::EndDialog(page, 1);
  return 1;
}

bool UseDevice(const std::filesystem::path& dir, const GalleryScreen& screen) {
  std::string error;
  ce::host::DetachDevice();
  bool ok = std::filesystem::exists(dir / "device.ini")
                ? ce::host::AttachDevice(dir, &error)
                : CreateSampleDevice(dir, SampleDeviceOptions{screen.width, screen.height, screen.dpi, {}}, &error);
  if (ok && (ce::host::CurrentConfig().screenWidth != screen.width ||
             ce::host::CurrentConfig().screenHeight != screen.height || ce::host::CurrentConfig().dpi != screen.dpi)) {
    error = "the device's screen is not " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
            " at " + std::to_string(screen.dpi) + " dpi";
    ok = false;
  }
  if (!ok) std::fprintf(stderr, "uvo-device gallery: %s: %s\n", dir.string().c_str(), error.c_str());
  return ok;
}

int RunGallery(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError(kGallery, "give the devices' folder and the pictures' folder");
  std::filesystem::path devices = args[0], out = args[1];
  std::error_code ec;
  std::filesystem::create_directories(devices, ec);
  std::filesystem::create_directories(out, ec);
  if (!std::filesystem::is_directory(devices) || !std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "uvo-device gallery: cannot create %s or %s\n", devices.string().c_str(),
                 out.string().c_str());
    return 1;
  }
  int failures = 0, pictures = 0;
  for (const GalleryScreen& screen : kScreens) {
    std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    if (!UseDevice(devices / (size + "-" + std::to_string(screen.dpi)), screen)) return 1;
    ce::host::ResetScreenSize();
    uvo::ForgetScreenDpi();
    uvo::Mivo_InitApp(ce::GetProgramModule(), nullptr);
    for (const char16_t* page : kPages) {
      std::string name = ce::ToUtf8(page) + "_" + screen.layout + "_" + std::to_string(screen.dpi);
      gShotFile = out / (name + ".png");
      gShotError.clear();
      ce::host::ClearShownMessageBoxes();
      std::intptr_t result = uvo::MivoDialgoBox(ce::GetProgramModule(), page, {}, GalleryPageProc);
      for (const auto& box : ce::host::ShownMessageBoxes())
        std::fprintf(stderr, "%s: box \"%s\": %s\n", name.c_str(), ce::ToUtf8(box.caption).c_str(),
                     ce::ToUtf8(box.text).c_str());
      if (result != 1 || !gShotError.empty()) {
        std::fprintf(stderr, "uvo-device gallery: %s (%s at %d dpi) did not render%s%s\n", name.c_str(), size.c_str(),
                     screen.dpi, gShotError.empty() ? "" : ": ", gShotError.c_str());
        ++failures;
        continue;
      }
      ++pictures;
    }
  }
  std::printf("%d pictures in %s\n", pictures, out.string().c_str());
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace uvotool
