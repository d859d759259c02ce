// Check boxes and radio buttons at both screen resolutions: their box grows
// with the screen, as their text does.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/screen.h"
#include "tests/support/device_fixture.h"

namespace ce {
namespace {

std::intptr_t QuietDialog(WindowHandle, std::uint32_t message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(ButtonBox, GrowsWithTheScreensResolution) {
  for (auto [dpi, box] : {std::pair{96, 13}, std::pair{192, 26}}) {
    SCOPED_TRACE(dpi);
    host::DeviceConfig config = uvo::test::TestDeviceConfig();
    config.dpi = dpi;
    uvo::test::TempDevice device(config);
    host::ResetThreadQueue();
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
    t.cx = 160;
    t.cy = 100;
    t.hasFont = true;
    t.pointSize = 8;
    t.fontFace = u"Tahoma";
    for (auto [id, type] : {std::pair{100, BS_AUTOCHECKBOX}, std::pair{101, BS_AUTORADIOBUTTON}}) {
      DialogItemTemplate item;
      item.style = WS_CHILD | WS_VISIBLE | type;
      // Below the taskbar, which covers the top of the screen.
      item.x = 10, item.y = static_cast<std::int16_t>(40 + 20 * (id - 100)), item.cx = 80, item.cy = 10;
      item.id = static_cast<std::uint16_t>(id);
      item.windowClass = NameOrOrdinal{true, kButtonClass, u""};
      item.title = NameOrOrdinal{false, 0, u"Enable"};
      t.items.push_back(item);
    }
    WindowHandle dialog = CreateDialogIndirectParam({}, WriteDialogTemplate(t), {}, QuietDialog, 0);
    ASSERT_TRUE(dialog);
    UpdateWindow(dialog);
    std::vector<std::uint32_t> screen = host::ComposeScreen();
    for (int id : {100, 101}) {
      SCOPED_TRACE(id);
      Rect r;
      GetWindowRect(GetDlgItem(dialog, id), &r);
      // The box's frame along the control's left edge, black from its top to its bottom.
      int black = 0;
      for (int y = r.top; y < r.bottom; ++y)
        if (screen[static_cast<std::size_t>(y * host::ScreenWidth() + r.left)] == 0) ++black;
      EXPECT_EQ(black, id == 100 ? box : box - 2 * (dpi / 96));  // a radio button rounds its corners off
    }
    DestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace ce
