// The process table lives in the device's state database so that every program on
// the device sees the same processes. Snapshots copy it; process and snapshot
// handles are local to this host process.
#include "platform/kernel/processes_host.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/files_host.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"

namespace ce {
namespace {

// Identifiers handed out by the device: from a fixed base in steps of 0x10000,
// so they always end in 0x0002 and never collide with UnregisteredProcessId.
constexpr std::int64_t kFirstProcessId = 0x0D2F0002;
// The arithmetic is done in 64 bits, so an identifier plus one step can be compared with the last
// one without wrapping in 32 bits.
constexpr std::int64_t kProcessIdStep = 0x10000;
// The last identifier handed out. The one after it starts again at kFirstProcessId.
constexpr std::int64_t kLastProcessId = 0xFFFE0002;

// The variable exists for its initialiser, which hands the schema over during static
// initialisation; nothing reads the value. IF NOT EXISTS lets the statements run again on a
// database that already has these tables.
[[maybe_unused]] const bool schema_registered = [] {
  host::RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS boot_processes(ordinal INTEGER PRIMARY KEY, exe_file TEXT NOT NULL, "
      "device_path TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS process_id_counter(next_id INTEGER NOT NULL);");
  return true;
}();

// A copy of the table with a read position. next is the index of the entry the following call
// returns; once it equals entries.size() the walk is over.
struct Snapshot {
  std::vector<ProcessEntry> entries;
  std::size_t next = 0;
};

// Guards the two handle maps and next_handle. It is not held during state database work.
std::mutex handles_mutex;
std::map<std::uint32_t, Snapshot> snapshots;
std::map<std::uint32_t, std::uint32_t> open_processes;  // handle value -> process identifier
// One counter serves snapshots and open processes alike, so the two kinds of handle draw on the
// same numbers.
std::uint32_t next_handle = 1;

// Guards registered_process_id, where 0 means this program has no registration.
std::mutex registration_mutex;
std::uint32_t registered_process_id = 0;

// The caller holds handles_mutex. After 0xFFFFFFFF the counter goes on at 1, so 0 is never handed
// out as a handle.
std::uint32_t NewHandleLocked() {
  std::uint32_t value = next_handle++;
  if (next_handle == 0) next_handle = 1;
  return value;
}

// Built from the low 16 bits of the host process number: 70000 is 0x11170, which gives 0x11700003.
// The low half 0x0003 keeps it apart from the identifiers in the table.
std::uint32_t UnregisteredProcessId() { return (static_cast<std::uint32_t>(getpid() & 0xFFFF) << 16) | 0x0003; }

// u"\\Windows\\calc.exe" gives u"calc.exe"; a path without a backslash is returned whole.
std::u16string FinalComponent(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}


// Returns 0 when the database fails, a value outside the range handed out. The identifier is not
// reserved by a row until InsertProcess adds one, so both belong in the same database call.
std::uint32_t AllocateProcessId(sqlite3* db) {
  std::int64_t id = kFirstProcessId;
  bool found = false;
  {
    host::SqlStatement read(db, "SELECT next_id FROM process_id_counter LIMIT 1");
    // No row is the normal state of a new database and leaves found false, which later selects
    // INSERT over UPDATE. A step that fails without reaching the end is an error.
    if (read.Step()) {
      id = read.Int(0);
      found = true;
    } else if (!read.Done()) {
      return 0;
    }
  }
  // A stored value outside the range would break the fixed form of the identifiers, so counting
  // starts again from the base.
  if (id < kFirstProcessId || id > kLastProcessId) id = kFirstProcessId;
  // Skip identifiers still in use after the counter wrapped.
  for (;;) {
    host::SqlStatement used(db, "SELECT 1 FROM processes WHERE process_id = ?");
    used.Bind(1, id);
    if (!used.Step()) {
      if (!used.Done()) return 0;
      break;
    }
    // From 0xFFFE0002 a step would give 0xFFFF0002, past the last identifier, so the search goes
    // on at 0x0D2F0002.
    id = id + kProcessIdStep > kLastProcessId ? kFirstProcessId : id + kProcessIdStep;
  }
  // The counter stores the next candidate, not the identifier just given: the first call on an
  // empty table returns 0x0D2F0002 and stores 0x0D300002. An identifier freed by an ended process
  // is therefore not handed out again until the counter comes round to it.
  std::int64_t next = id + kProcessIdStep > kLastProcessId ? kFirstProcessId : id + kProcessIdStep;
  host::SqlStatement write(db, found ? "UPDATE process_id_counter SET next_id = ?"
                                     : "INSERT INTO process_id_counter(next_id) VALUES(?)");
  if (!write.Bind(1, next).Run()) return 0;
  return static_cast<std::uint32_t>(id);
}

// hostPid is 0 for a device process without a host process. Returns the new identifier, or 0 when
// either the allocation or the insert fails.
std::uint32_t InsertProcess(sqlite3* db, std::u16string_view exeFile, std::u16string_view devicePath,
                            std::int64_t hostPid) {
  std::uint32_t id = AllocateProcessId(db);
  if (id == 0) return 0;
  host::SqlStatement insert(db,
                            "INSERT INTO processes(process_id, exe_file, device_path, device_path_key, host_pid) "
                            "VALUES(?, ?, ?, ?, ?)");
  insert.Bind(1, id).Bind(2, exeFile).Bind(3, devicePath).Bind(4, host::DevicePathKey(devicePath)).Bind(5, hostPid);
  return insert.Run() ? id : 0;
}

// Drops the rows of host processes that ended without removing themselves.
bool PruneEndedHostProcesses(sqlite3* db) {
  // The numbers are collected first and the rows deleted after the SELECT has gone out of scope,
  // so the table does not change under a running query.
  std::vector<std::int64_t> ended;
  {
    // Rows with host_pid 0 must be left out: HostProcessRuns(0) is false, so they would all be
    // dropped as ended.
    host::SqlStatement hosts(db, "SELECT DISTINCT host_pid FROM processes WHERE host_pid != 0");
    while (hosts.Step()) {
      if (!host::HostProcessRuns(hosts.Int(0))) ended.push_back(hosts.Int(0));
    }
    if (!hosts.Done()) return false;
  }
  for (std::int64_t pid : ended) {
    if (!host::SqlStatement(db, "DELETE FROM processes WHERE host_pid = ?").Bind(1, pid).Run()) return false;
  }
  return true;
}

// Appends to out, and may leave some rows there when it fails halfway; ListDeviceProcesses clears
// them.
bool ReadProcessTable(sqlite3* db, std::vector<host::DeviceProcess>& out) {
  if (!PruneEndedHostProcesses(db)) return false;
  host::SqlStatement rows(db, "SELECT process_id, exe_file, device_path, host_pid FROM processes ORDER BY process_id");
  while (rows.Step()) {
    out.push_back({static_cast<std::uint32_t>(rows.Int(0)), rows.Text(1), rows.Text(2), rows.Int(3)});
  }
  return rows.Done();
}

// The size is checked before the handle, so a wrong size gives ERROR_INVALID_PARAMETER whatever
// the handle is. A failing call leaves entry as it was.
bool NextEntry(SnapshotHandle snapshot, ProcessEntry& entry, bool first) {
  if (entry.size != kProcessEntrySize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(handles_mutex);
  auto it = snapshots.find(snapshot.value);
  if (it == snapshots.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Snapshot& s = it->second;
  if (first) s.next = 0;
  // An empty snapshot ends here on the very first call.
  if (s.next >= s.entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  // The stored entry carries kProcessEntrySize, so the caller's entry passes the size check again
  // on the next call.
  entry = s.entries[s.next++];
  return true;
}

}  // namespace

// Without TH32CS_SNAPPROCESS the result is a valid handle to an empty snapshot. The table is read
// before handles_mutex is taken, so other handle calls do not wait for the database.
SnapshotHandle CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t) {
  Snapshot snapshot;
  if (flags & TH32CS_SNAPPROCESS) {
    std::vector<host::DeviceProcess> table;
    if (!host::ListDeviceProcesses(table)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return {};
    }
    for (host::DeviceProcess& p : table) {
      // The thread count is 1 for every process; the table keeps none.
      snapshot.entries.push_back({kProcessEntrySize, p.processId, 1, std::move(p.exeFile)});
    }
  }
  std::lock_guard lock(handles_mutex);
  SnapshotHandle handle{NewHandleLocked()};
  snapshots[handle.value] = std::move(snapshot);
  return handle;
}

bool Process32First(SnapshotHandle snapshot, ProcessEntry& entry) { return NextEntry(snapshot, entry, true); }

bool Process32Next(SnapshotHandle snapshot, ProcessEntry& entry) { return NextEntry(snapshot, entry, false); }

bool CloseToolhelp32Snapshot(SnapshotHandle snapshot) {
  std::lock_guard lock(handles_mutex);
  if (snapshots.erase(snapshot.value) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// The access and inherit arguments are ignored. The handle stores just the identifier and does not
// keep the process alive, so later calls must expect its row to be gone.
ProcessHandle OpenProcess(std::uint32_t, bool, std::uint32_t processId) {
  bool exists = false;
  bool read = host::WithStateDatabase([&](sqlite3* db) {
    if (!PruneEndedHostProcesses(db)) return false;
    host::SqlStatement row(db, "SELECT 1 FROM processes WHERE process_id = ?");
    row.Bind(1, processId);
    exists = row.Step();
    // A missing row is no database error. Both cases still end in ERROR_INVALID_PARAMETER below.
    return exists || row.Done();
  });
  if (!read || !exists) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::lock_guard lock(handles_mutex);
  ProcessHandle handle{NewHandleLocked()};
  open_processes[handle.value] = processId;
  return handle;
}

// The handle stays open afterwards and must still be closed with CloseHandle. exitCode takes
// effect when a program ends itself; another host process is ended by a signal instead.
bool TerminateProcess(ProcessHandle process, std::uint32_t exitCode) {
  std::uint32_t processId = 0;
  {
    std::lock_guard lock(handles_mutex);
    auto it = open_processes.find(process.value);
    if (it == open_processes.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    processId = it->second;
  }
  bool found = false;
  std::int64_t hostPid = 0;
  bool removed = host::WithStateDatabase([&](sqlite3* db) {
    {
      host::SqlStatement row(db, "SELECT host_pid FROM processes WHERE process_id = ?");
      row.Bind(1, processId);
      found = row.Step();
      if (found) hostPid = row.Int(0);
      if (!found) return row.Done();
    }
    // The row goes before the host process does, since a process ended by SIGKILL or _Exit does
    // not run the destructor that would remove it.
    return host::SqlStatement(db, "DELETE FROM processes WHERE process_id = ?").Bind(1, processId).Run();
  });
  if (!removed || !found) {
    // The database worked but the row was gone: ERROR_INVALID_PARAMETER. The database failed:
    // ERROR_ACCESS_DENIED.
    SetLastError(removed ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return false;
  }
  if (hostPid == getpid()) {
    // Only this program's own registration carries this host process.
    std::_Exit(static_cast<int>(exitCode));
  }
  // For a device process hostPid is 0 and the check is false. Without it kill(0, SIGKILL) would
  // signal the caller's whole process group.
  if (host::HostProcessRuns(hostPid)) kill(static_cast<pid_t>(hostPid), SIGKILL);
  return true;
}

// Drops the handle alone; the process and its row are not touched.
bool CloseHandle(ProcessHandle process) {
  std::lock_guard lock(handles_mutex);
  if (open_processes.erase(process.value) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

std::uint32_t GetCurrentProcessId() {
  std::lock_guard lock(registration_mutex);
  return registered_process_id != 0 ? registered_process_id : UnregisteredProcessId();
}

}  // namespace ce

namespace ce::host {

// If the insert fails, processId_ is 0 and GetCurrentProcessId falls back to the unregistered
// identifier. The module file name is set either way.
ProcessRegistration::ProcessRegistration(std::u16string_view devicePath) {
  std::u16string exeFile = FinalComponent(devicePath);
  WithStateDatabase([&](sqlite3* db) {
    if (!PruneEndedHostProcesses(db)) return false;
    processId_ = InsertProcess(db, exeFile, devicePath, getpid());
    return processId_ != 0;
  });
  SetModuleFileName(devicePath);
  std::lock_guard lock(registration_mutex);
  registered_process_id = processId_;
}

ProcessRegistration::~ProcessRegistration() {
  {
    std::lock_guard lock(registration_mutex);
    registered_process_id = 0;
  }
  if (processId_ == 0) return;
  WithStateDatabase([&](sqlite3* db) {
    // Matching host_pid as well spares a row that carries the same identifier but belongs to
    // another process, should the table have been refilled meanwhile.
    return SqlStatement(db, "DELETE FROM processes WHERE process_id = ? AND host_pid = ?")
        .Bind(1, processId_)
        .Bind(2, std::int64_t{getpid()})
        .Run();
  });
}

bool HostProcessRuns(std::int64_t pid) {
  // Signal 0 only probes. A failure other than ESRCH, such as EPERM, means that the process
  // exists. Numbers of 0 and below address process groups in kill, so they are refused first.
  if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return false;
  // The state is the field after the command's closing parenthesis; Z and X have ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The command may itself contain a parenthesis, hence the search from the end. In "42 (notes) Z
  // 1" the last one is at index 9 and the state Z at 11.
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  // With no readable state the answer of kill stands.
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

void ForgetHostProcess(std::int64_t pid) {
  // Without this, 0 would delete every device process that has no host process.
  if (pid <= 0) return;
  WithStateDatabase([&](sqlite3* db) {
    return SqlStatement(db, "DELETE FROM processes WHERE host_pid = ?").Bind(1, pid).Run();
  });
}

// The boot row and the process row are written in one database call; if either insert fails, 0 is
// returned.
std::uint32_t AddDeviceProcess(std::u16string_view exeFile, std::u16string_view devicePath, bool startsAtBoot) {
  std::uint32_t id = 0;
  WithStateDatabase([&](sqlite3* db) {
    if (startsAtBoot && !SqlStatement(db, "INSERT INTO boot_processes(exe_file, device_path) VALUES(?, ?)")
                             .Bind(1, exeFile)
                             .Bind(2, devicePath)
                             .Run()) {
      return false;
    }
    id = InsertProcess(db, exeFile, devicePath, 0);
    return id != 0;
  });
  return id;
}

bool ListDeviceProcesses(std::vector<DeviceProcess>& out) {
  out.clear();
  bool ok = WithStateDatabase([&](sqlite3* db) { return ReadProcessTable(db, out); });
  if (!ok) out.clear();
  return ok;
}

// The table is rebuilt first and host processes are ended only once that has succeeded, so a
// database failure leaves them running.
bool RestartDeviceProcesses() {
  std::vector<std::int64_t> others;
  bool ok = WithStateDatabase([&](sqlite3* db) {
    // Clearing here lets the callback start over without listing a process twice.
    others.clear();
    {
      SqlStatement hosts(db, "SELECT DISTINCT host_pid FROM processes WHERE host_pid != 0 AND host_pid != ?");
      hosts.Bind(1, std::int64_t{getpid()});
      while (hosts.Step()) others.push_back(hosts.Int(0));
      if (!hosts.Done()) return false;
    }
    // This removes the caller's own row too, though its host process goes on. The identifier
    // counter is kept, so the boot processes continue from it.
    if (!SqlStatement(db, "DELETE FROM processes").Run()) return false;
    std::vector<std::pair<std::u16string, std::u16string>> boot;
    {
      SqlStatement rows(db, "SELECT exe_file, device_path FROM boot_processes ORDER BY ordinal");
      while (rows.Step()) boot.emplace_back(rows.Text(0), rows.Text(1));
      if (!rows.Done()) return false;
    }
    for (const auto& [exeFile, devicePath] : boot) {
      if (InsertProcess(db, exeFile, devicePath, 0) == 0) return false;
    }
    return true;
  });
  if (!ok) return false;
  for (std::int64_t pid : others) {
    // Checked again because a process may have ended since its number was read.
    if (host::HostProcessRuns(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  return true;
}

}  // namespace ce::host
