// uvo-device gallery OUT [--devices DIR]: every page of the system in each layout
// at 96 and 192 dpi as PNG files, taken from the screen as a user of the device
// sees it. The pictures are taken on one device per screen, made in a temporary
// folder, or kept (and reused) in DIR; pages are opened through the dialog kit
// with a page procedure that only answers the kit, so pages show their templates alone.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/screen.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/sample_device.h"

namespace uvotool {
namespace {

// Photographs dialog pages on a series of devices, one for each screen in kDeviceScreens. For each
// screen RunGallery attaches or creates the device through UseDevice, resets what depends on the
// screen, and opens the pages one after another. The file name and any error pass between it and
// GalleryPageProc through two globals, because the picture is taken inside the page's own message
// handling. A device that cannot be used ends the run, whereas a page that fails is counted and
// the next one follows.
int RunGallery(const std::vector<std::string>& args);

// Has to precede the registration, as it is passed to it during the same start-up initialisation.
const Command kGallery{
    "gallery", "OUT [--devices DIR]", "save every page of the program, in each layout, as pictures", RunGallery,
    "Writes OUT/PAGE_LAYOUT_DPI.png for every page in the portrait (P), landscape (L) and\n"
    "square (S) layouts at 96 and 192 dpi, as the device's screen shows them.\n"
    "\n"
    "  --devices DIR  keep the six devices the pictures are taken on in DIR (one folder\n"
    "                 per screen, reused next time); without it they are made in a\n"
    "                 temporary folder and removed afterwards. DIR holds devices: it is\n"
    "                 no device itself.\n"
    "\n"
    "example: uvo-device gallery pictures\n"};
const CommandRegistration registration(kGallery);

// Template names, which also begin the picture file names; a page added here is taken on every
// screen without further changes.
constexpr const char16_t* kPages[] = {u"IDD_MAINMENU", u"IDD_OPTION",   u"IDD_PATHMENU", u"IDD_NOTICE",
                                      u"IDD_WARN",     u"IDD_ABOUTBOX", u"IDD_PROCESS",  u"IDD_SFX",
                                      u"IDD_SCHEDULE", u"IDD_SCHPATH",  u"IDD_SCHFINISH"};

// A message of the gallery's own in the range above WM_USER. It must differ from whatever else
// reaches the page, or the picture would be taken too early.
constexpr std::uint32_t kShoot = ce::WM_USER + 500;

// Set by RunGallery before each page opens and read by the page procedure. An empty gShotError
// afterwards means that the picture was saved or that the procedure never got as far as trying.
std::filesystem::path gShotFile;
std::string gShotError;

// Answers 0 to the kit; once up, paints everything, takes the picture and ends.
std::intptr_t GalleryPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM, ce::LPARAM) {
  if (message == ce::WM_INITDIALOG) {
    // Posted, not done here, because a dialog gets WM_INITDIALOG before it is shown. The message
    // waits in the queue until the dialog's loop runs.
    ce::PostMessage(page, kShoot, 0, 0);
    return 1;
  }
  if (message != kShoot) return 0;
  // The picture is of the whole screen, so pending painting is completed in every top-level window
  // and not just in the page.
  for (ce::WindowHandle top : ce::TopLevelWindows()) ce::UpdateWindow(top);
  // Makes sure a failure leaves some text, since an empty string counts as success in RunGallery.
  if (!ce::host::SaveScreenshot(gShotFile, &gShotError)) gShotError = gShotError.empty() ? "failed" : gShotError;
  // Ends with 1 even when the picture failed; the result tells only that the procedure got here,
  // and gShotError tells the rest.
  ce::EndDialog(page, 1);
  return 1;
}

bool UseDevice(const std::filesystem::path& dir, const DeviceScreen& screen) {
  std::string error;
  // Lets go of the device of the previous screen before the next one is attached or created.
  ce::host::DetachDevice();
  SampleDeviceOptions options;
  options.screenWidth = screen.width;
  options.screenHeight = screen.height;
  options.dpi = screen.dpi;
  // The file device.ini decides between reusing and creating. The options above take effect only
  // for a new device.
  bool ok = std::filesystem::exists(dir / "device.ini") ? ce::host::AttachDevice(dir, &error)
                                                         : CreateSampleDevice(dir, options, &error);
  // A kept device may have been made or changed with another screen, and its pictures would then
  // carry the wrong size in their names. The configuration is read only after success, when a
  // device is attached.
  if (ok && (ce::host::CurrentConfig().screenWidth != screen.width ||
             ce::host::CurrentConfig().screenHeight != screen.height || ce::host::CurrentConfig().dpi != screen.dpi)) {
    error = "the device's screen is not " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
            " at " + std::to_string(screen.dpi) + " dpi";
    ok = false;
  }
  if (!ok) std::fprintf(stderr, "uvo-device gallery: %s: %s\n", dir.string().c_str(), error.c_str());
  return ok;
}

// A temporary folder for the devices, removed with everything in it at the end.
struct TemporaryFolder {
  std::filesystem::path path;
  ~TemporaryFolder() {
    std::error_code ec;
    // The path stays empty when --devices is used, and so the user's folder is not deleted.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

int RunGallery(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kGallery, args, {{"OUT"}, {"--devices"}, {}});
  if (!line) return 2;
  const std::filesystem::path out = line->operands[0];
  TemporaryFolder temporary;
  std::filesystem::path devices;
  std::error_code ec;
  if (const std::string* dir = line->Value("--devices")) {
    devices = *dir;
    if (std::filesystem::exists(devices / "device.ini", ec)) {
      std::fprintf(stderr,
                   "uvo-device gallery: %s is a device; --devices names a folder to keep the gallery's own "
                   "devices in\n",
                   dir->c_str());
      return 1;
    }
  } else {
    // mkdtemp replaces the six X in place, so the pattern has to be a modifiable string that
    // outlives the call.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "uvo-gallery-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "uvo-device gallery: cannot make a temporary folder: %s\n", std::strerror(errno));
      return 1;
    }
    // The path is handed to the remover only once the folder really exists; the return above
    // leaves it nothing to delete.
    devices = temporary.path = pattern;
  }
  for (const std::filesystem::path& folder : {devices, out}) {
    std::filesystem::create_directories(folder, ec);
    // Tests the outcome and not the return value, because create_directories also returns false
    // for a folder that is already there.
    if (!std::filesystem::is_directory(folder)) {
      std::fprintf(stderr, "uvo-device gallery: %s: cannot make the folder%s%s\n", folder.string().c_str(),
                   ec ? ": " : "", ec ? ec.message().c_str() : "");
      return 1;
    }
  }
  int failures = 0, pictures = 0;
  for (const DeviceScreen& screen : kDeviceScreens) {
    std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    // The folder name carries size and dpi, so that screens of equal size but different dpi get
    // separate devices: 240 by 320 at 96 dpi is kept in "240x320-96".
    if (!UseDevice(devices / (size + "-" + std::to_string(screen.dpi)), screen)) return 1;
    // These steps follow the change of device and precede the first page, so that pages are not
    // laid out with the size or dpi of the screen before.
    ce::host::ResetScreenSize();
    uvo::ForgetScreenDpi();
    uvo::Mivo_InitApp(ce::GetProgramModule(), nullptr);
    for (const char16_t* page : kPages) {
      std::string name = ce::ToUtf8(page) + "_" + screen.layout + "_" + std::to_string(screen.dpi);
      gShotFile = out / (name + ".png");
      gShotError.clear();
      // Clears the boxes of the page before, so that those printed below belong to this page.
      ce::host::ClearShownMessageBoxes();
      // Returns once the page has ended, so the globals can be read right after it.
      std::intptr_t result = uvo::MivoDialgoBox(ce::GetProgramModule(), page, {}, GalleryPageProc);
      // Message boxes are printed for information only; they do not by themselves make the page a
      // failure.
      for (const auto& box : ce::host::ShownMessageBoxes())
        std::fprintf(stderr, "%s: box \"%s\": %s\n", name.c_str(), ce::ToUtf8(box.caption).c_str(),
                     ce::ToUtf8(box.text).c_str());
      // Both tests are needed: a page that did not open leaves no error text, and a failed picture
      // still gives the result 1.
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
