// Soft reset and key events. Both leave their trace in the device's state
// database (tables resets and key_events), where uvo-device and tests read it.
#include "platform/kernel/device_control_host.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/processes_host.h"
#include "platform/kernel/sql_statement.h"

namespace ce {
namespace {

// Runs as a static initialiser; the constant exists only to make the lambda run. Quit codes have a
// table of their own, which gets a row only for a reset that had one.
[[maybe_unused]] const bool schema_registered = [] {
  host::RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS resets(reset_id INTEGER PRIMARY KEY, time TEXT NOT NULL, "
      "program TEXT NOT NULL, process_id INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS reset_quit_codes(reset_id INTEGER PRIMARY KEY, exit_code INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS key_events(event_id INTEGER PRIMARY KEY, virtual_key INTEGER NOT NULL, "
      "scan_code INTEGER NOT NULL, flags INTEGER NOT NULL, extra_info INTEGER NOT NULL, time TEXT NOT NULL, "
      "process_id INTEGER NOT NULL);");
  return true;
}();

std::mutex actions_mutex;
std::mutex quit_code_mutex;
// Empty until this process notes a quit request; guarded by quit_code_mutex.
std::optional<int> quit_exit_code;
// Callers hold actions_mutex. The list is a local static, built on first use, so a static
// initialiser in another file can register an action whatever the order of initialisation.
std::vector<std::function<void()>>& ResetActions() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

std::string DeviceTimeText() {
  SystemTime t = GetLocalTime();
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

}  // namespace

bool KernelIoControl(std::uint32_t code, const void*, std::size_t, void*, std::size_t, std::size_t*) {
  if (code != IOCTL_HAL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (!host::PerformSoftReset()) return false;
  // _Exit need not flush streams and runs no destructors or exit handlers, so the open C streams
  // are flushed first.
  std::fflush(nullptr);
  std::_Exit(host::kDeviceResetExitStatus);
}

void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags, std::uintptr_t extraInfo) {
  std::string time = DeviceTimeText();
  std::uint32_t processId = GetCurrentProcessId();
  host::WithStateDatabase([&](sqlite3* db) {
    return host::SqlStatement(db,
                              "INSERT INTO key_events(virtual_key, scan_code, flags, extra_info, time, process_id) "
                              "VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(1, virtualKey)
        .Bind(2, scanCode)
        .Bind(3, flags)
        .Bind(4, static_cast<std::int64_t>(extraInfo))
        .Bind(5, time)
        .Bind(6, processId)
        .Run();
  });
}

}  // namespace ce

namespace ce::host {

void AddSoftResetAction(std::function<void()> action) {
  std::lock_guard lock(actions_mutex);
  ResetActions().push_back(std::move(action));
}

bool PerformSoftReset() {
  if (!IsDeviceAttached()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  std::string time = DeviceTimeText();
  std::u16string program = GetModuleFileName();
  std::uint32_t processId = GetCurrentProcessId();
  std::optional<int> quitCode;
  {
    std::lock_guard lock(quit_code_mutex);
    quitCode = quit_exit_code;
  }
  // The quit code's row takes its key from last_insert_rowid(), so its insert must directly follow
  // the one into resets, on the same connection.
  bool recorded = WithStateDatabase([&](sqlite3* db) {
    if (!SqlStatement(db, "INSERT INTO resets(time, program, process_id) VALUES(?, ?, ?)")
             .Bind(1, time)
             .Bind(2, program)
             .Bind(3, processId)
             .Run())
      return false;
    return !quitCode ||
           SqlStatement(db, "INSERT INTO reset_quit_codes(reset_id, exit_code) VALUES(last_insert_rowid(), ?)")
               .Bind(1, *quitCode)
               .Run();
  });
  // A reset that cannot be logged goes no further: no action has run and no process has been
  // restarted.
  if (!recorded) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  std::vector<std::function<void()>> actions;
  {
    // The list is copied so that the actions run without the lock: an action may then call
    // AddSoftResetAction without deadlock, and what it adds waits for the next reset.
    std::lock_guard lock(actions_mutex);
    actions = ResetActions();
  }
  for (const std::function<void()>& action : actions) action();
  // Comes last, because the actions must run before the process table is cleared. If it fails, the
  // log entry and the effects of the actions remain.
  if (!RestartDeviceProcesses()) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

void NoteQuitExitCode(int exitCode) {
  std::lock_guard lock(quit_code_mutex);
  // A later request replaces the code: after 7 and then 5, a reset logs 5.
  quit_exit_code = exitCode;
}

bool ListSoftResets(std::vector<SoftResetRecord>& out) {
  out.clear();
  return WithStateDatabase([&](sqlite3* db) {
    // The left join keeps resets without a quit code. The third column tells them from an exit
    // code of 0, since SQLite reads NULL as the integer 0.
    SqlStatement rows(db,
                      "SELECT time, program, exit_code IS NOT NULL, exit_code FROM resets "
                      "LEFT JOIN reset_quit_codes USING (reset_id) ORDER BY reset_id");
    while (rows.Step()) {
      std::optional<int> quitCode;
      if (rows.Int(2)) quitCode = static_cast<int>(rows.Int(3));
      out.push_back({rows.Utf8(0), rows.Text(1), quitCode});
    }
    // The result does not depend on finding rows, so an empty log still succeeds.
    return rows.Done();
  });
}

bool ListKeyEvents(std::vector<KeyEventRecord>& out) {
  out.clear();
  return WithStateDatabase([&](sqlite3* db) {
    SqlStatement rows(db,
                      "SELECT virtual_key, scan_code, flags, extra_info, time, process_id FROM key_events "
                      "ORDER BY event_id");
    while (rows.Step()) {
      // The casts return each column to the width keybd_event received. It bound extraInfo as a
      // signed 64-bit integer, as SQLite has no unsigned type, and the cast makes it unsigned
      // again.
      out.push_back({static_cast<std::uint8_t>(rows.Int(0)), static_cast<std::uint8_t>(rows.Int(1)),
                     static_cast<std::uint32_t>(rows.Int(2)), static_cast<std::uintptr_t>(rows.Int(3)),
                     rows.Utf8(4), static_cast<std::uint32_t>(rows.Int(5))});
    }
    return rows.Done();
  });
}

}  // namespace ce::host
