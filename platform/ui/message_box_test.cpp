#include "platform/ui/message_box.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/kernel/device_image.h"
#include "tests/support/device_fixture.h"

namespace ce {
namespace {

TEST(MessageBox, AnswersTheDefaultButtonAndRecordsEveryBox) {
  uvo::test::TempDevice device;
  host::ClearShownMessageBoxes();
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
  host::SetMessageBoxAnswerer([](const host::MessageBoxRecord& box) { return box.text == u"Restart?" ? IDNO : IDOK; });
  EXPECT_EQ(MessageBox(WindowHandle{}, u"Restart?", u"Notification", MB_YESNO), IDNO);
  host::SetMessageBoxAnswerer(nullptr);

  const auto shown = host::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), std::size(cases) + 1);
  EXPECT_EQ(shown[2].flags, MB_OKCANCEL | MB_DEFBUTTON2);
  EXPECT_EQ(shown[2].result, IDCANCEL);
  EXPECT_EQ(shown.back().caption, u"Notification");
  EXPECT_EQ(shown.back().result, IDNO);

  std::vector<std::string> logged;
  host::WithStateDatabase([&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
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
}

}  // namespace
}  // namespace ce
