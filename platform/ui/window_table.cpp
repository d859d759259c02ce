#include "platform/ui/window_table.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/ui/window.h"

namespace ce::host {
namespace {

// pid 0 is the shell: its taskbar row exists on every device.
[[maybe_unused]] const bool kSchemaRegistered = [] {
  RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS windows(id INTEGER PRIMARY KEY, pid INTEGER NOT NULL, handle INTEGER NOT NULL,"
      " class TEXT NOT NULL, caption TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 1,"
      " forward INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO windows(pid, handle, class, caption) SELECT 0, 0, 'HHTaskBar', ''"
      " WHERE NOT EXISTS (SELECT 1 FROM windows WHERE class = 'HHTaskBar');");
  return true;
}();

struct Row {
  std::int64_t id = 0;
  std::int64_t pid = 0;
  std::u16string className;
  std::u16string caption;
  bool enabled = true;
};

std::u16string Column16(sqlite3_stmt* st, int i) {
  auto* p = static_cast<const char16_t*>(sqlite3_column_text16(st, i));
  return p ? std::u16string(p) : std::u16string();
}

// Runs one statement with bound values; each result row goes to onRow.
template <class Bind, class OnRow>
bool Run(const char* sql, Bind bind, OnRow onRow) {
  if (!IsDeviceAttached()) return false;
  return WithStateDatabase([&](sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    bind(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
  });
}

bool Exec(const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  return Run(sql, bind, [](sqlite3_stmt*) {});
}

bool Alive(std::int64_t pid) { return pid == 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0; }

std::int64_t RowOf(WindowHandle remote) { return (remote.value & ~kRemoteWindowBit) >> 2; }

std::optional<Row> ReadRow(WindowHandle remote) {
  std::optional<Row> row;
  Run(
      "SELECT id, pid, class, caption, enabled FROM windows WHERE id = ?",
      [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, RowOf(remote)); },
      [&](sqlite3_stmt* st) {
        row = Row{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), Column16(st, 2), Column16(st, 3),
                  sqlite3_column_int(st, 4) != 0};
      });
  if (row && !Alive(row->pid)) row.reset();
  return row;
}

}  // namespace

void TableAddWindow(WindowHandle window, std::u16string_view className, std::u16string_view caption) {
  Exec("INSERT INTO windows(pid, handle, class, caption) VALUES(?, ?, ?, ?)", [&](sqlite3_stmt* st) {
    sqlite3_bind_int64(st, 1, getpid());
    sqlite3_bind_int64(st, 2, window.value);
    sqlite3_bind_text16(st, 3, className.data(), static_cast<int>(className.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 4, caption.data(), static_cast<int>(caption.size() * 2), SQLITE_TRANSIENT);
  });
}

void TableRemoveWindow(WindowHandle window) {
  Exec("DELETE FROM windows WHERE pid = ? AND handle = ?", [&](sqlite3_stmt* st) {
    sqlite3_bind_int64(st, 1, getpid());
    sqlite3_bind_int64(st, 2, window.value);
  });
}

void TableSetCaption(WindowHandle window, std::u16string_view caption) {
  Exec("UPDATE windows SET caption = ? WHERE pid = ? AND handle = ?", [&](sqlite3_stmt* st) {
    sqlite3_bind_text16(st, 1, caption.data(), static_cast<int>(caption.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, getpid());
    sqlite3_bind_int64(st, 3, window.value);
  });
}

WindowHandle TableFindWindow(std::u16string_view className, std::u16string_view caption) {
  WindowHandle found;
  Run(
      "SELECT id, pid, class, caption FROM windows WHERE pid <> ? ORDER BY id", [&](sqlite3_stmt* st) {
        sqlite3_bind_int64(st, 1, getpid());
      },
      [&](sqlite3_stmt* st) {
        if (found) return;
        std::int64_t pid = sqlite3_column_int64(st, 1);
        if (!className.empty() && CompareNoCase(Column16(st, 2), className) != 0) return;
        if (!caption.empty() && CompareNoCase(Column16(st, 3), caption) != 0) return;
        if (!Alive(pid)) return;
        found = WindowHandle{kRemoteWindowBit | static_cast<std::uint32_t>(sqlite3_column_int64(st, 0) << 2)};
      });
  return found;
}

bool TableIsWindow(WindowHandle remote) { return ReadRow(remote).has_value(); }

std::u16string TableCaption(WindowHandle remote) {
  auto row = ReadRow(remote);
  return row ? row->caption : std::u16string();
}

bool TableIsEnabled(WindowHandle remote) {
  auto row = ReadRow(remote);
  return row && row->enabled;
}

bool TableEnable(WindowHandle remote, bool enable) {
  if (!ReadRow(remote)) return false;
  return Exec("UPDATE windows SET enabled = ? WHERE id = ?", [&](sqlite3_stmt* st) {
    sqlite3_bind_int(st, 1, enable ? 1 : 0);
    sqlite3_bind_int64(st, 2, RowOf(remote));
  });
}

bool TableRequestForeground(WindowHandle remote) {
  if (!ReadRow(remote)) return false;
  return Exec("UPDATE windows SET forward = 1 WHERE id = ?",
              [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, RowOf(remote)); });
}

WindowHandle TakeForegroundRequest() {
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point lastPoll;
  {
    std::lock_guard lock(mutex);
    auto now = std::chrono::steady_clock::now();
    if (now - lastPoll < std::chrono::milliseconds(250)) return {};
    lastPoll = now;
  }
  WindowHandle found;
  Run(
      "SELECT handle FROM windows WHERE pid = ? AND forward <> 0",
      [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, getpid()); },
      [&](sqlite3_stmt* st) { found = WindowHandle{static_cast<std::uint32_t>(sqlite3_column_int64(st, 0))}; });
  if (found) {
    Exec("UPDATE windows SET forward = 0 WHERE pid = ?", [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, getpid()); });
  }
  return found;
}

}  // namespace ce::host
