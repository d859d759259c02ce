/*
 * Exercises message boxes through the real modal loop, once with nobody at the display and once
 * with a second thread playing the person. The first test compares the answers with both records,
 * the list in memory and the device's table. The second checks the state of the owner and the
 * pixels on the screen while the box is up. Answerer, list and display mode outlive a single box,
 * so the fixture resets them around each test.
 */
#include "platform/ui/message_box_host.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/device_image.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue_host.h"
#include "platform/ui/screen.h"
#include "tests/support/device_fixture.h"

namespace ce {
namespace {

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a quit request left on this thread, which would otherwise end the next box's modal
    // loop at once.
    host::ResetThreadQueue();
    host::ClearShownMessageBoxes();
  }
  void TearDown() override {
    host::SetInteractiveDisplay(false);
    host::SetMessageBoxAnswerer(nullptr);
    host::ClearShownMessageBoxes();
  }
};

TEST_F(MessageBoxTest, AnswersTheDefaultButtonAndRecordsEveryBox) {
  // Must exist before the first box, because LogToDevice skips boxes shown without an attached
  // device.
  uvo::test::TempDevice device;
  struct Case {
    std::uint32_t flags;
    int answer;
  };
  const Case cases[] = {{MB_OK | MB_SETFOREGROUND, IDOK},
                        {MB_OKCANCEL, IDOK},
                        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                        {MB_YESNO | MB_ICONQUESTION, IDYES},
                        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(MessageBox(WindowHandle{}, u"write  failed", u"error", c.flags), c.answer);
  }
  // The default of this Yes/No box is IDYES, so getting IDNO shows that the answerer decided.
  host::SetMessageBoxAnswerer([](const host::MessageBoxRecord& box) { return box.text == u"Restart?" ? IDNO : IDOK; });
  EXPECT_EQ(MessageBox(WindowHandle{}, u"Restart?", u"Notification", MB_YESNO), IDNO);
  host::SetMessageBoxAnswerer(nullptr);

  const auto shown = host::ShownMessageBoxes();
  // The extra one is the box answered by the function.
  ASSERT_EQ(shown.size(), std::size(cases) + 1);
  EXPECT_EQ(shown[2].flags, MB_OKCANCEL | MB_DEFBUTTON2);
  EXPECT_EQ(shown[2].result, IDCANCEL);
  EXPECT_EQ(shown.back().caption, u"Notification");
  EXPECT_EQ(shown.back().result, IDNO);

  std::vector<std::string> logged;
  host::WithStateDatabase([&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    // Ordering by id gives insertion order, so rows line up with the list. The result is joined as
    // a number: 1 is IDOK and 7 is IDNO.
    sqlite3_prepare_v2(db, "SELECT caption || '/' || text || '/' || result FROM message_boxes ORDER BY id", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) logged.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return true;
  });
  ASSERT_EQ(logged.size(), shown.size());
  EXPECT_EQ(logged[0], "error/write  failed/1");
  EXPECT_EQ(logged.back(), "Notification/Restart?/7");
  host::ClearShownMessageBoxes();
  EXPECT_TRUE(host::ShownMessageBoxes().empty());
  EXPECT_TRUE(TopLevelWindows().empty()) << "every box window is gone";
}

// With a person at the display, the box waits, drawn on the screen, until a
// button is pressed; its owner is disabled meanwhile.
TEST_F(MessageBoxTest, WaitsForAPersonToPressAButton) {
  // With no answerer set either, the box posts itself no answer and only the click can end it.
  host::SetInteractiveDisplay(true);
  // Static, so the thread's lambda can use them without capturing; atomic, as another thread
  // writes them.
  static std::atomic<bool> sawBox{false};
  static std::atomic<bool> ownerDisabled{false};
  static std::atomic<std::uint32_t> captionPixel{0};
  WindowHandle owner = CreateWindowEx(0, kStaticClassName, u"Owner", WS_VISIBLE, 0, 0, 240, 320, {}, 0);
  // Has to start before MessageBox, which blocks this thread until the click.
  std::thread person([owner] {
    WindowHandle box;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(box = FindWindow(u"", u"UVO Backup")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!box) return;
    sawBox = true;
    // Read while the box is up, since the owner is enabled again once it closes.
    ownerDisabled = !IsWindowEnabled(owner);
    // Lets the box paint, then reads the screen at its caption band.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Rect r;
    GetWindowRect(box, &r);
    std::vector<std::uint32_t> screen = host::ComposeScreen();
    // Two pixels in from the corner lies inside the caption band but left of its text, which
    // starts at 8. The screen is one array of rows, hence y * width + x.
    captionPixel = screen[static_cast<std::size_t>((r.top + 2) * host::ScreenWidth() + r.left + 2)];
    // The click crosses to the test's thread, whose modal loop handles it. No is not the default
    // here, so the answer must come from this click.
    SendMessage(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
  });
  int answer = MessageBox(owner,
                          u"Backup has finished, would you like to restart? If you do not, some programs may not "
                          u"function properly.",
                          u"UVO Backup", MB_YESNO | MB_ICONQUESTION);
  person.join();
  EXPECT_TRUE(sawBox);
  EXPECT_TRUE(ownerDisabled);
  // 0x213873 is the band's RGB(33, 56, 115) with red in the high byte.
  EXPECT_EQ(captionPixel.load(), 0x213873u) << "the caption band is drawn";
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(IsWindowEnabled(owner));
  ASSERT_EQ(host::ShownMessageBoxes().size(), 1u);
  EXPECT_EQ(host::ShownMessageBoxes()[0].result, IDNO);
  DestroyWindow(owner);
}

}  // namespace
}  // namespace ce
