// Test support for the dialog kit: a device of a given screen in a temporary
// folder with the kit started, and pages run through MivoDialgoBox with a probe
// that looks at the painted page from inside its own procedure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "dialogkit/device_resolution_aware.h"
#include "dialogkit/dialog_kit.h"
#include "platform/ui/message_box_host.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/resources_host.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell_host.h"
#include "tests/support/device_fixture.h"

namespace uvo::test {

// What the test page does: answers to the kit's questions, the messages it saw,
// and a probe run once everything on the screen has been painted.
struct TestPage {
  std::map<std::uint32_t, std::intptr_t> answers;
  std::vector<std::uint32_t> seen;
  std::vector<ce::LPARAM> initParams;
  std::function<void(ce::WindowHandle)> probe;
};
inline TestPage gTestPage;

inline constexpr std::uint32_t kProbeMessage = ce::WM_USER + 500;
inline constexpr std::intptr_t kProbeResult = 7;

// Paints every window of the process now, as the screen would show it.
inline void PaintEverything() {
  for (ce::WindowHandle top : ce::TopLevelWindows()) ce::UpdateWindow(top);
}

inline std::intptr_t TestPageProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM, ce::LPARAM lParam) {
  gTestPage.seen.push_back(message);
  if (auto it = gTestPage.answers.find(message); it != gTestPage.answers.end()) return it->second;
  switch (message) {
    case ce::WM_INITDIALOG:
      gTestPage.initParams.push_back(lParam);
      ce::PostMessage(page, kProbeMessage, 0, 0);
      return 1;
    case kProbeMessage:
      PaintEverything();
      if (gTestPage.probe) gTestPage.probe(page);
      ce::EndDialog(page, kProbeResult);
      return 1;
    default:
      return 0;
  }
}

// A device with the given screen, attached for the test, with the kit started
// on the test binary's own resources.
class KitTest : public ::testing::Test {
 protected:
  void UseDevice(int width, int height, int dpi) {
    ce::host::DeviceConfig config = TestDeviceConfig();
    config.screenWidth = width;
    config.screenHeight = height;
    config.dpi = dpi;
    device_.reset();
    device_ = std::make_unique<TempDevice>(config);
    ce::host::ResetScreenSize();
    ForgetScreenDpi();
    ce::host::ResetThreadQueue();
    ce::host::ClearShownMessageBoxes();
    gTestPage = TestPage{};
    Mivo_InitApp(ce::GetProgramModule(), nullptr);
  }
  void SetUp() override { UseDevice(240, 320, 96); }
  void TearDown() override {
    ce::host::ResetScreenSize();
    ce::host::ResetThreadQueue();
  }

  // The system's own pages, from the compiled resources of resources/.
  static ce::ModuleHandle SystemPages() {
    static ce::ModuleHandle module = ce::host::LoadLibraryFromHost(UVO_RESOURCES_RES);
    return module;
  }

  std::intptr_t RunPage(ce::ModuleHandle instance, std::u16string_view base,
                        std::function<void(ce::WindowHandle)> probe) {
    gTestPage.probe = std::move(probe);
    return MivoDialgoBox(instance, base, {}, TestPageProc);
  }

  std::unique_ptr<TempDevice> device_;
};

// Turns the screen to width x height as the display does when the device rotates.
inline void RotateTo(int width, int height) {
  ce::host::SetScreenSize(width, height);
  ce::host::ScreenSizeChanged();
  PaintEverything();
}

}  // namespace uvo::test
