// Check boxes, radio buttons and the time picker's arrows at both screen
// resolutions: they grow with the screen, as their text does.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue_host.h"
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
    DialogItemTemplate picker;
    picker.style = WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT;
    picker.x = 10, picker.y = 80, picker.cx = 60, picker.cy = 14;
    picker.id = 102;
    picker.windowClass = NameOrOrdinal{false, 0, kDateTimeClassName};
    t.items.push_back(picker);
    WindowHandle dialog = CreateDialogIndirectParam({}, WriteDialogTemplate(t), {}, QuietDialog, 0);
    ASSERT_TRUE(dialog);
    UpdateWindow(dialog);
    std::vector<std::uint32_t> screen = host::ComposeScreen();
    const int scale = dpi / 96;
    for (int id : {100, 101}) {
      SCOPED_TRACE(id);
      Rect r;
      GetWindowRect(GetDlgItem(dialog, id), &r);
      auto dark = [&](int x, int y) {
        return (screen[static_cast<std::size_t>(y * host::ScreenWidth() + x)] & 0xFFFFFF) < 0x808080;
      };
      // Down the box's middle the frame spans the box's full height; along the
      // control's left edge a check box's frame runs the whole height, a radio
      // button's round frame only touches it.
      int top = -1, bottom = -1, edge = 0;
      for (int y = r.top; y < r.bottom; ++y) {
        if (dark(r.left + box / 2, y)) {
          if (top < 0) top = y;
          bottom = y;
        }
        edge += dark(r.left, y);
      }
      EXPECT_EQ(bottom - top + 1, box);
      if (id == 100) {
        EXPECT_EQ(edge, box);
      } else {
        EXPECT_GT(edge, 0);
        EXPECT_LT(edge, box / 2);
      }
      // The label keeps a gap from the box that grows with the resolution.
      int label = r.right;
      for (int x = r.left + box; x < r.right && label == r.right; ++x) {
        for (int y = r.top; y < r.bottom; ++y) {
          if (dark(x, y)) label = x;
        }
      }
      EXPECT_GE(label - (r.left + box), 4 * scale);
      EXPECT_LT(label, r.right);
    }
    // The picker's arrow column, grey up to the white text field, is 16 pixels wide at 96 dpi.
    Rect p;
    GetWindowRect(GetDlgItem(dialog, 102), &p);
    const int row = p.top + p.Height() / 4;
    int arrows = 0;
    while (arrows < p.Width() &&
           (screen[static_cast<std::size_t>(row * host::ScreenWidth() + p.right - 1 - arrows)] & 0xFFFFFF) != 0xFFFFFF)
      ++arrows;
    EXPECT_EQ(arrows, 16 * scale);
    DestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace ce
