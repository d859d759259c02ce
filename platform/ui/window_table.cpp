/*
 * Stores top-level windows as rows of the state database so that separate host processes can find
 * and act on each other's windows. The owner reaches its rows by its own pid plus the local
 * handle, while other programs use the row id packed into a remote handle. Lookups from outside go
 * through a liveness check on the owning pid, so rows left by a dead process read as missing.
 * Enabling and coming forward are column updates; the owner collects the latter by polling
 * TakeForegroundRequest.
 */
#include "platform/ui/window_table.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/processes_host.h"
#include "platform/kernel/sql_statement.h"
#include "platform/ui/window.h"

namespace ce::host {
namespace {

// pid 0 is the shell: its taskbar row exists on every device.
[[maybe_unused]] const bool kSchemaRegistered = [] {
  // The NOT EXISTS guard lets this text run again on a database that already has the taskbar row
  // without adding a second one.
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

// Runs one statement on the attached device's state database with the values
// bind gives it; each result row goes to onRow.
template <class Bind, class OnRow>
bool Query(const char* sql, Bind bind, OnRow onRow) {
  // Callers see false and onRow never runs, so their result variables keep their defaults.
  if (!IsDeviceAttached()) return false;
  return WithStateDatabase([&](sqlite3* db) {
    SqlStatement statement(db, sql);
    bind(statement);
    while (statement.Step()) onRow(statement);
    return statement.Done();
  });
}

template <class Bind>
bool Exec(const char* sql, Bind bind) {
  return Query(sql, bind, [](SqlStatement&) {});
}

// The shell's pid 0 belongs to no host process, so it must be accepted before the process check.
bool Alive(std::int64_t pid) { return pid == 0 || pid == getpid() || HostProcessRuns(pid); }

// Undoes the packing done in TableFindWindow. The shift drops the two low bits, so a handle for
// row 5 (20 plus the remote bit) still gives 5 when its lowest bit is set.
std::int64_t RowOf(WindowHandle remote) { return (remote.value & ~kRemoteWindowBit) >> 2; }

// Empty when no device is attached, the row is gone, or its owner no longer runs; a dead owner's
// row is not deleted here.
std::optional<Row> ReadRow(WindowHandle remote) {
  std::optional<Row> row;
  Query(
      "SELECT id, pid, class, caption, enabled FROM windows WHERE id = ?",
      [&](SqlStatement& st) { st.Bind(1, RowOf(remote)); },
      [&](SqlStatement& st) { row = Row{st.Int(0), st.Int(1), st.Text(2), st.Text(3), st.Int(4) != 0}; });
  if (row && !Alive(row->pid)) row.reset();
  return row;
}

}  // namespace

void TableAddWindow(WindowHandle window, std::u16string_view className, std::u16string_view caption) {
  Exec("INSERT INTO windows(pid, handle, class, caption) VALUES(?, ?, ?, ?)", [&](SqlStatement& st) {
    st.Bind(1, getpid()).Bind(2, window.value).Bind(3, className).Bind(4, caption);
  });
}

void TableForgetProcess(std::int64_t pid) {
  Exec("DELETE FROM windows WHERE pid = ?", [&](SqlStatement& st) { st.Bind(1, pid); });
}

// Handle values are local to a process, so the pid has to be part of the condition.
void TableRemoveWindow(WindowHandle window) {
  Exec("DELETE FROM windows WHERE pid = ? AND handle = ?",
       [&](SqlStatement& st) { st.Bind(1, getpid()).Bind(2, window.value); });
}

void TableSetCaption(WindowHandle window, std::u16string_view caption) {
  Exec("UPDATE windows SET caption = ? WHERE pid = ? AND handle = ?",
       [&](SqlStatement& st) { st.Bind(1, caption).Bind(2, getpid()).Bind(3, window.value); });
}

// The lowest matching row id wins. This process's own windows are excluded by the query.
WindowHandle TableFindWindow(std::u16string_view className, std::u16string_view caption) {
  WindowHandle found;
  Query(
      "SELECT id, pid, class, caption FROM windows WHERE pid <> ? ORDER BY id",
      [&](SqlStatement& st) { st.Bind(1, getpid()); },
      [&](SqlStatement& st) {
        // Query offers no early stop, so rows after the match are stepped through and ignored.
        if (found) return;
        std::int64_t pid = st.Int(1);
        if (!className.empty() && CompareNoCase(st.Text(2), className) != 0) return;
        if (!caption.empty() && CompareNoCase(st.Text(3), caption) != 0) return;
        // Checked last, so that only rows matching by name cost a process lookup.
        if (!Alive(pid)) return;
        found = WindowHandle{kRemoteWindowBit | static_cast<std::uint32_t>(st.Int(0) << 2)};
      });
  return found;
}

bool TableIsWindow(WindowHandle remote) { return ReadRow(remote).has_value(); }

std::u16string TableCaption(WindowHandle remote) {
  auto row = ReadRow(remote);
  return row ? row->caption : std::u16string();
}

// A missing row reads as disabled.
bool TableIsEnabled(WindowHandle remote) {
  auto row = ReadRow(remote);
  return row && row->enabled;
}

bool TableEnable(WindowHandle remote, bool enable) {
  if (!ReadRow(remote)) return false;
  return Exec("UPDATE windows SET enabled = ? WHERE id = ?",
              [&](SqlStatement& st) { st.Bind(1, enable ? 1 : 0).Bind(2, RowOf(remote)); });
}

bool TableRequestForeground(WindowHandle remote) {
  if (!ReadRow(remote)) return false;
  return Exec("UPDATE windows SET forward = 1 WHERE id = ?",
              [&](SqlStatement& st) { st.Bind(1, RowOf(remote)); });
}

// The mutex and poll time are shared by all threads of the process, so the limit holds for them
// together.
WindowHandle TakeForegroundRequest() {
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point lastPoll;
  {
    std::lock_guard lock(mutex);
    auto now = std::chrono::steady_clock::now();
    // An empty result here may just mean it is too early; a pending request stays in the table for
    // a later poll.
    if (now - lastPoll < std::chrono::milliseconds(250)) return {};
    lastPoll = now;
  }
  WindowHandle found;
  Query(
      "SELECT handle FROM windows WHERE pid = ? AND forward <> 0", [&](SqlStatement& st) { st.Bind(1, getpid()); },
      [&](SqlStatement& st) { found = WindowHandle{static_cast<std::uint32_t>(st.Int(0))}; });
  // Polls that find nothing skip the write.
  if (found) {
    Exec("UPDATE windows SET forward = 0 WHERE pid = ?", [&](SqlStatement& st) { st.Bind(1, getpid()); });
  }
  return found;
}

}  // namespace ce::host
