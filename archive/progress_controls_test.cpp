#include "archive/progress_controls.h"

#include <gtest/gtest.h>

#include "platform/kernel/threads.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

// The updates land in a real progress bar and real statics.
TEST(ProgressControls, SetTheDialogsBarLabelAndStatus) {
  test::TempDevice device;
  ce::InitCommonControls();
  const ce::WindowHandle dialog =
      ce::CreateWindowEx(0, ce::kStaticClassName, u"dialog", 0, 0, 0, 240, 320, {}, 0);
  ProgressBarWindow =
      ce::CreateWindowEx(0, ce::kProgressClassName, u"Progress1", ce::WS_CHILD, 5, 74, 127, 11, dialog, 1017);
  PercentLabelWindow = ce::CreateWindowEx(0, ce::kStaticClassName, u"Static", ce::WS_CHILD, 138, 75, 26, 8, dialog, 1102);
  StatusTextWindow = ce::CreateWindowEx(0, ce::kStaticClassName, u"UVO BackUp", ce::WS_CHILD, 5, 55, 184, 10, dialog, 1101);
  ASSERT_TRUE(ProgressBarWindow && PercentLabelWindow && StatusTextWindow);

  ShowProgress(16, 14);
  EXPECT_EQ(ce::SendMessage(ProgressBarWindow, ce::PBM_GETPOS, 0, 0), 16);
  EXPECT_EQ(ce::GetWindowText(PercentLabelWindow), u"14%");
  ShowStatus(u"Storing the files.Please wait patiently!");
  EXPECT_EQ(ce::GetWindowText(StatusTextWindow), u"Storing the files.Please wait patiently!");

  // Without a dialog every update is a no-op.
  ProgressBarWindow = PercentLabelWindow = StatusTextWindow = {};
  ShowProgress(50, 50);
  ShowStatus(u"nothing");
  ce::DestroyWindow(dialog);
}

// A worker's updates through the relay land in the controls as direct ones do;
// closing the relay, or a dialog without one, leaves the direct updates.
TEST(ProgressControls, TheRelayCarriesAWorkersUpdatesToTheControls) {
  test::TempDevice device;
  ce::InitCommonControls();
  const ce::WindowHandle dialog =
      ce::CreateWindowEx(0, ce::kStaticClassName, u"dialog", 0, 0, 0, 240, 320, {}, 0);
  ProgressBarWindow =
      ce::CreateWindowEx(0, ce::kProgressClassName, u"Progress1", ce::WS_CHILD, 5, 74, 127, 11, dialog, 1017);
  PercentLabelWindow = ce::CreateWindowEx(0, ce::kStaticClassName, u"Static", ce::WS_CHILD, 138, 75, 26, 8, dialog, 1102);
  ASSERT_TRUE(ProgressBarWindow && PercentLabelWindow);

  OpenProgressRelay();
  ce::ThreadHandle worker = ce::CreateThread([]() -> std::uint32_t {
    for (int p = 0; p <= 84; ++p) ShowProgress(p + 8, p + 6);
    return 0;
  });
  ASSERT_TRUE(worker);
  // Answers the worker's messages until it ends, as the dialog's loop does.
  while (ce::WaitForSingleObject(worker, 10) == ce::WAIT_TIMEOUT) {
    ce::MSG msg;
    ce::PeekMessage(&msg, {}, ce::PM_NOREMOVE);
  }
  ce::CloseHandle(worker);
  EXPECT_EQ(ce::SendMessage(ProgressBarWindow, ce::PBM_GETPOS, 0, 0), 92);
  EXPECT_EQ(ce::GetWindowText(PercentLabelWindow), u"90%");

  ShowProgress(40, 38);
  EXPECT_EQ(ce::SendMessage(ProgressBarWindow, ce::PBM_GETPOS, 0, 0), 40);
  CloseProgressRelay();
  ShowProgress(16, 14);
  EXPECT_EQ(ce::SendMessage(ProgressBarWindow, ce::PBM_GETPOS, 0, 0), 16);
  EXPECT_EQ(ce::GetWindowText(PercentLabelWindow), u"14%");

  ProgressBarWindow = PercentLabelWindow = {};
  ce::DestroyWindow(dialog);
}

}  // namespace
}  // namespace uvo
