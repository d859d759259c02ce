// Registrations live in the table run_at_time of the device's state database,
// keyed by the program path folded for case, so that every program on the
// device and uvo-device see the same ones; launches are logged in launches.
#include "platform/notify/run_app_at_time_host.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"

namespace ce {
namespace {

// Initialised for its side effect: the lambda hands over the schema during static initialisation,
// and the bool only gives it something to initialise. IF NOT EXISTS lets the same text run on a
// database that already has the tables.
[[maybe_unused]] const bool schema_registered = [] {
  host::RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS run_at_time(program_key TEXT PRIMARY KEY, program TEXT NOT NULL, "
      "due INTEGER NOT NULL, made_at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS launches(launch_id INTEGER PRIMARY KEY, time TEXT NOT NULL, "
      "program TEXT NOT NULL, outcome TEXT NOT NULL);");
  return true;
}();

// SQLite integers are signed 64-bit. Ticks below 2^63 keep their value and so their order in SQL
// comparisons; readers cast back.
std::int64_t Stored(std::uint64_t ticks) { return static_cast<std::int64_t>(ticks); }

}  // namespace

bool RunAppAtTime(std::u16string_view programPath, const SystemTime* time) {
  // The length counts UTF-16 units: 260 is accepted, 261 refused.
  if (programPath.empty() || programPath.size() > MAX_PATH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  FileTime due;
  // Converted before the database is touched, so an invalid date leaves an earlier registration in
  // place. With a null time, due stays zero and is not used.
  if (time && !SystemTimeToFileTime(*time, &due)) return false;
  const std::u16string key = host::DevicePathKey(programPath);
  const std::uint64_t now = GetCurrentFileTime().Ticks();
  bool ok = host::WithStateDatabase([&](sqlite3* db) {
    // Deleting first makes room for the new row under the primary key, and is the whole job when
    // cancelling.
    if (!host::SqlStatement(db, "DELETE FROM run_at_time WHERE program_key = ?").Bind(1, key).Run()) return false;
    if (!time) return true;
    return host::SqlStatement(db, "INSERT INTO run_at_time(program_key, program, due, made_at) VALUES(?, ?, ?, ?)")
        .Bind(1, key)
        .Bind(2, programPath)
        .Bind(3, Stored(due.Ticks()))
        .Bind(4, Stored(now))
        .Run();
  });
  if (!ok) SetLastError(ERROR_WRITE_FAULT);
  return ok;
}

}  // namespace ce

namespace ce::host {

// After a failure out may hold the rows read up to that point.
bool ListRunAtTimeRegistrations(std::vector<RunAtTimeRegistration>& out) {
  out.clear();
  return WithStateDatabase([&](sqlite3* db) {
    SqlStatement rows(db, "SELECT program, due, made_at FROM run_at_time ORDER BY due, made_at");
    while (rows.Step()) {
      out.push_back({rows.Text(0), static_cast<std::uint64_t>(rows.Int(1)), static_cast<std::uint64_t>(rows.Int(2))});
    }
    // Step also returns false on an error; Done tells that from the end of the rows.
    return rows.Done();
  });
}

std::optional<RunAtTimeRegistration> TakeDueRegistration(std::uint64_t moveStart, std::uint64_t until) {
  std::optional<RunAtTimeRegistration> taken;
  WithStateDatabase([&](sqlite3* db) {
    std::u16string key;
    {
      // The inner block ends this SELECT before the DELETE below runs on the same table.
      SqlStatement row(db,
                       "SELECT program_key, program, due, made_at FROM run_at_time "
                       "WHERE due <= ? AND (made_at < ? OR due > made_at) ORDER BY due, made_at LIMIT 1");
      // With moveStart 100 and until 200, a row due 90 and made 80 is taken, as is one due 150 and
      // made 120. One due 90 and made 120 is skipped, and so is one due exactly when it was made,
      // at 120.
      row.Bind(1, Stored(until)).Bind(2, Stored(moveStart));
      if (!row.Step()) return row.Done();
      key = row.Text(0);
      taken = RunAtTimeRegistration{row.Text(1), static_cast<std::uint64_t>(row.Int(2)),
                                    static_cast<std::uint64_t>(row.Int(3))};
    }
    // The registration is handed out only once its row is gone; otherwise a caller asking again
    // would get the same one twice.
    if (SqlStatement(db, "DELETE FROM run_at_time WHERE program_key = ?").Bind(1, key).Run()) return true;
    taken.reset();
    return false;
  });
  return taken;
}

bool RecordLaunch(const LaunchRecord& launch) {
  return WithStateDatabase([&](sqlite3* db) {
    // SQLite assigns the omitted launch_id.
    return SqlStatement(db, "INSERT INTO launches(time, program, outcome) VALUES(?, ?, ?)")
        .Bind(1, launch.time)
        .Bind(2, launch.program)
        .Bind(3, launch.outcome)
        .Run();
  });
}

bool ListLaunches(std::vector<LaunchRecord>& out) {
  out.clear();
  return WithStateDatabase([&](sqlite3* db) {
    // Sorted by launch_id, not by time, so setting the device clock back does not reorder the log.
    SqlStatement rows(db, "SELECT time, program, outcome FROM launches ORDER BY launch_id");
    while (rows.Step()) out.push_back({rows.Utf8(0), rows.Text(1), rows.Utf8(2)});
    return rows.Done();
  });
}

}  // namespace ce::host
