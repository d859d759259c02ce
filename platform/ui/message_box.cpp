// The recording message box: until the window system draws boxes, every box is
// kept in this process's list and in the device's message_boxes table, and is
// answered by the answerer or with its default button.
#include "platform/ui/message_box.h"

#include <sqlite3.h>

#include <unistd.h>

#include <mutex>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"

namespace ce {
namespace {

const bool kSchema = [] {
  host::RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS message_boxes(id INTEGER PRIMARY KEY, process INTEGER NOT NULL,"
      " caption TEXT NOT NULL, text TEXT NOT NULL, flags INTEGER NOT NULL, result INTEGER NOT NULL);");
  return true;
}();

struct Boxes {
  std::mutex mutex;
  std::vector<host::MessageBoxRecord> shown;
  std::function<int(const host::MessageBoxRecord&)> answerer;
};

Boxes& TheBoxes() {
  static Boxes boxes;
  return boxes;
}

int DefaultButton(std::uint32_t flags) {
  const bool second = (flags & 0xF00) == MB_DEFBUTTON2;
  switch (flags & 0xF) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNO: return second ? IDNO : IDYES;
    default: return IDOK;
  }
}

void LogToDevice(const host::MessageBoxRecord& box) {
  if (!host::IsDeviceAttached()) return;
  host::WithStateDatabase([&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO message_boxes(process, caption, text, flags, result)"
                           " VALUES (?, ?, ?, ?, ?)",
                           -1, &stmt, nullptr) != SQLITE_OK) {
      return false;
    }
    const std::string caption = ToUtf8(box.caption);
    const std::string text = ToUtf8(box.text);
    sqlite3_bind_int64(stmt, 1, getpid());
    sqlite3_bind_text(stmt, 2, caption.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, text.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, box.flags);
    sqlite3_bind_int64(stmt, 5, box.result);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok;
  });
}

}  // namespace

int MessageBox(WindowHandle, std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  host::MessageBoxRecord box{std::u16string(caption), std::u16string(text), flags, DefaultButton(flags)};
  Boxes& boxes = TheBoxes();
  std::function<int(const host::MessageBoxRecord&)> answerer;
  {
    std::lock_guard lock(boxes.mutex);
    answerer = boxes.answerer;
  }
  // The answerer runs unlocked: it may itself look at the boxes shown so far.
  if (answerer) box.result = answerer(box);
  {
    std::lock_guard lock(boxes.mutex);
    boxes.shown.push_back(box);
  }
  LogToDevice(box);
  return box.result;
}

}  // namespace ce

namespace ce::host {

std::vector<MessageBoxRecord> ShownMessageBoxes() {
  std::lock_guard lock(TheBoxes().mutex);
  return TheBoxes().shown;
}

void ClearShownMessageBoxes() {
  std::lock_guard lock(TheBoxes().mutex);
  TheBoxes().shown.clear();
}

void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer) {
  std::lock_guard lock(TheBoxes().mutex);
  TheBoxes().answerer = std::move(answerer);
}

}  // namespace ce::host
