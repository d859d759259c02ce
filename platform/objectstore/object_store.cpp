/*
 * Keeps databases of property records in SQLite files, one connection per mounted volume, with
 * process-wide tables for volumes, open databases and searches. A caller mounts a file, opens a
 * database by the mount's GUID, and each later call turns the handle back into its volume under
 * one mutex. Writes gather in an open transaction until a flush or the last unmount commits it.
 * Reads keep no cursor: an open database remembers a sort key, and each read looks up the next
 * record from there. Failures return a zero value and set the last error.
 */
#include "platform/objectstore/object_store_host.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"
#include "platform/objectstore/object_ids.h"
#include "platform/objectstore/property_codec.h"
#include "platform/objectstore/volume_files.h"
#include "platform/objectstore/volume_format.h"

namespace ce {
namespace {

namespace fs = std::filesystem;
using ce::host::AllocateObjectId;

using host::DecodeSortOrders;
using host::EncodeSortOrders;

constexpr int kBusyTimeoutMs = 1000;

struct SqliteCloser {
  // The v2 close puts off freeing the connection while any statement on it is unfinalized, where
  // the older call would refuse with SQLITE_BUSY.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// One per host file, however often it is mounted; the last unmount destroys it.
struct Volume {
  std::string hostPath;
  CEGUID guid;
  // Starts at 1 for the mount that created the entry. Further mounts of the same path add one, and
  // UnmountVolume closes the volume at zero.
  int mounts = 1;
  bool readOnly = false;
  // Changes made since the last commit, and whether a failure made SQLite roll
  // them back (writes reported as done were lost, so the next flush must fail).
  bool pendingWrites = false;
  bool lostWrites = false;
  std::unique_ptr<sqlite3, SqliteCloser> db;
  // Declared after db: the statements go before the connection closes.
  host::SqlStatementCache statements;
};

// The state behind one OpenDatabase call. Two handles on the same database have separate positions
// and flags. The volume is named by GUID rather than by pointer, so each use looks it up again.
struct OpenDb {
  CEGUID guid;
  CEOID oid = 0;
  std::uint32_t flags = 0;
  // The database's first sort order, from which WriteRecord builds sort keys; without a value, the
  // keys are built with no sort order.
  std::optional<SORTORDERSPEC> sort;
  // The next read returns the first record whose key is >= position (> when
  // !inclusive); an empty position is the start.
  std::vector<std::uint8_t> position;
  bool inclusive = true;
};

// A snapshot of matching identifiers taken by FindFirstDatabase; next is the index of the one to
// hand out. Databases created or deleted afterwards do not change the list.
struct DatabaseFind {
  std::vector<CEOID> oids;
  std::size_t next = 0;
};

struct Store {
  // Guards everything in the store, including the SQLite connections and the positions of open
  // databases. Pointers from FindVolume and FindDatabase may be used only while it is held.
  std::recursive_mutex mutex;
  // Held through unique_ptr so that a Volume* stays valid when the vector grows.
  std::vector<std::unique_ptr<Volume>> volumes;
  std::map<std::uint32_t, OpenDb> databases;
  std::map<std::uint32_t, DatabaseFind> finds;
  // Numbers both databases and finds, so the two maps do not share a handle value.
  std::uint32_t nextHandle = 1;
  std::uint32_t nextMount = 1;
  std::uint32_t mountSalt = std::random_device{}();
};

Store& TheStore() {
  static Store store;
  return store;
}

// Sets the last error and gives back the failure value, so a caller can do both in one return.
// Without a second argument the result is T{}: 0 for a CEOID, null for a pointer.
template <class T>
T Fail(std::uint32_t error, T result = T{}) {
  SetLastError(error);
  return result;
}

std::uint32_t ErrorOf(int rc) { return host::ErrorOfSqlite(rc); }

// The volume's cached statement for sql, reset and unbound when the scope ends.
host::SqlStatement Query(Volume& volume, const char* sql) {
  return host::SqlStatement(volume.db.get(), sql, volume.statements);
}

Volume* FindVolume(const CEGUID& guid) {
  for (auto& v : TheStore().volumes) {
    if (v->guid == guid) return v.get();
  }
  return nullptr;
}

Volume* FindVolumeByPath(const std::string& hostPath) {
  for (auto& v : TheStore().volumes) {
    if (v->hostPath == hostPath) return v.get();
  }
  return nullptr;
}

// Runs one or more statements whose rows do not matter. The SQLite code goes to rc when the caller
// wants to translate it.
bool Exec(sqlite3* db, const char* sql, int* rc = nullptr) {
  const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != nullptr) *rc = result;
  return result == SQLITE_OK;
}

// Writes run in one transaction per volume that FlushVolume or UnmountVolume commits.
bool BeginWrite(Volume& volume) {
  if (volume.readOnly) return Fail(ERROR_ACCESS_DENIED, false);
  // Autocommit is off while a transaction is open. That may be one that BeginRead started, in
  // which case the first changing statement upgrades it to a write transaction.
  if (!sqlite3_get_autocommit(volume.db.get())) return true;
  int rc = SQLITE_OK;
  // IMMEDIATE takes the write lock now, so a volume held by another program fails here, after the
  // busy timeout, and not at the first change.
  if (!Exec(volume.db.get(), "BEGIN IMMEDIATE", &rc)) return Fail(ErrorOf(rc), false);
  return true;
}

// Reads share one transaction while databases of the volume are open, so a
// series of reads takes the file lock once instead of once per record. Other
// programs can read the volume meanwhile but not write it.
bool BeginRead(Volume& volume) {
  // An open write transaction serves as well: reads on the same connection see its uncommitted
  // changes.
  if (!sqlite3_get_autocommit(volume.db.get())) return true;
  int rc = SQLITE_OK;
  // A plain BEGIN takes no lock by itself; the first SELECT after it takes the shared lock, which
  // then lasts until the transaction ends.
  if (!Exec(volume.db.get(), "BEGIN", &rc)) return Fail(ErrorOf(rc), false);
  return true;
}

// Ends a transaction that only read, releasing the volume to other programs.
void EndRead(Volume& volume) {
  // With uncommitted changes the state is SQLITE_TXN_WRITE and nothing happens here, so closing
  // the last database never commits writes; they wait for FlushVolume or UnmountVolume.
  if (sqlite3_txn_state(volume.db.get(), nullptr) == SQLITE_TXN_READ) Exec(volume.db.get(), "COMMIT");
}

// Last error for a failed change, noting a transaction that SQLite rolled back with it.
template <class T>
T WriteFailed(Volume& volume, int rc) {
  // A constraint failure undoes only its own statement and leaves the transaction open, so
  // autocommit stays off. If autocommit is on again, SQLite dropped the whole transaction. For
  // example, ten records are written, the eleventh fills the disk, and the ten already reported as
  // written are gone too.
  if (sqlite3_get_autocommit(volume.db.get()) && volume.pendingWrites) {
    volume.lostWrites = true;
    volume.pendingWrites = false;
  }
  return Fail<T>(ErrorOf(rc));
}

bool Commit(Volume& volume) {
  // The loss is reported once; clearing the flag lets a later flush succeed.
  if (volume.lostWrites) {
    volume.lostWrites = false;
    return Fail(ERROR_WRITE_FAULT, false);
  }
  // SQLite ends a transaction itself after some failures (a full disk); then
  // nothing is left to commit.
  if (sqlite3_get_autocommit(volume.db.get())) return true;
  int rc = SQLITE_OK;
  // A COMMIT that fails because the file is busy leaves the transaction open and pendingWrites
  // set, so the caller can flush again.
  if (!Exec(volume.db.get(), "COMMIT", &rc)) return Fail(ErrorOf(rc), false);
  volume.pendingWrites = false;
  return true;
}

// The first column of sql's first row; *rc is SQLITE_DONE when there is none.
std::int64_t QueryInt(sqlite3* db, const char* sql, int* rc) {
  // Step gives false both at the end of the rows and on an error; Done tells the two apart.
  host::SqlStatement query(db, sql);
  if (query.Step()) {
    *rc = SQLITE_OK;
    return query.Int(0);
  }
  *rc = query.Done() ? SQLITE_DONE : query.Error();
  return 0;
}

// Opens the host file as a volume, or creates a new one there; last error set on failure.
std::unique_ptr<sqlite3, SqliteCloser> OpenVolumeFile(const fs::path& host, bool create, bool readOnly) {
  sqlite3* raw = nullptr;
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(host.c_str(), &raw, flags, host::VolumeFileLayer());
  // SQLite usually hands back a connection even when opening fails, and it must be closed, so it
  // gets its owner before rc is looked at.
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  if (rc != SQLITE_OK) return Fail(ErrorOf(rc), std::unique_ptr<sqlite3, SqliteCloser>());
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  if (create) {
    if (!Exec(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768", &rc) ||
        !Exec(db.get(), "BEGIN", &rc) || !Exec(db.get(), host::kVolumeSchema, &rc) || !Exec(db.get(), "COMMIT", &rc)) {
      return Fail(ErrorOf(rc), std::unique_ptr<sqlite3, SqliteCloser>());
    }
    return db;
  }
  // Look before changing anything: a file that is not one of our volumes is left as it is.
  if (const std::uint32_t error = host::CheckVolumeFormat(db.get(), host)) {
    return Fail(error, std::unique_ptr<sqlite3, SqliteCloser>());
  }
  // Skipped for a read-only volume, which is never written and so needs no journal settings.
  if (!readOnly && !Exec(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", &rc)) {
    return Fail(ErrorOf(rc), std::unique_ptr<sqlite3, SqliteCloser>());
  }
  Exec(db.get(), "PRAGMA cache_size=-32768");
  return db;
}

// The highest identifier in either table, 0 for an empty volume. max over no rows is NULL, and the
// two-argument max is NULL if either side is, hence each coalesce: with no records and a highest
// database of 65540 the result is 65540, not NULL.
std::uint32_t HighestObjectId(sqlite3* db) {
  int rc = SQLITE_OK;
  const std::int64_t highest = QueryInt(
      db, "SELECT max(coalesce((SELECT max(oid) FROM records), 0), coalesce((SELECT max(oid) FROM databases), 0))",
      &rc);
  return rc == SQLITE_OK ? static_cast<std::uint32_t>(highest) : 0;
}

// Resolves a handle to its state and its volume, or gives null with ERROR_INVALID_HANDLE. The
// caller must hold the store's mutex.
OpenDb* FindDatabase(DatabaseHandle handle, Volume** volume) {
  auto& dbs = TheStore().databases;
  auto it = dbs.find(handle.value);
  if (it == dbs.end()) return Fail<OpenDb*>(ERROR_INVALID_HANDLE);
  *volume = FindVolume(it->second.guid);
  if (*volume == nullptr) return Fail<OpenDb*>(ERROR_INVALID_HANDLE);
  return &it->second;
}

}  // namespace

bool MountVolume(std::u16string_view path, CEGUID* guid, std::uint32_t mode) {
  if (guid == nullptr || (mode != CREATE_ALWAYS && mode != OPEN_EXISTING)) return Fail(ERROR_INVALID_PARAMETER, false);
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  const auto location = host::LocateVolume(path, mode == OPEN_EXISTING);
  if (!location) return false;
  const fs::path& host = location->host;
  // Mounts are matched by host path text, so a second mount shares the first one's connection and
  // transaction.
  Volume* mounted = FindVolumeByPath(host.string());
  const bool readOnly = location->rom;

  std::unique_ptr<sqlite3, SqliteCloser> db;
  if (mode == OPEN_EXISTING) {
    if (mounted != nullptr) {
      ++mounted->mounts;
      *guid = mounted->guid;
      return true;
    }
    db = OpenVolumeFile(host, false, readOnly);
  } else {
    // Replacing a mounted file would pull it from under the connection that has it open.
    if (mounted != nullptr) return Fail(ERROR_SHARING_VIOLATION, false);
    if (readOnly) return Fail(ERROR_ACCESS_DENIED, false);
    std::error_code ec;
    if (!fs::is_directory(host.parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND, false);
    // Removing a file that does not exist is no error here, so a first creation passes as well.
    fs::remove(host, ec);
    if (ec) return Fail(ERROR_ACCESS_DENIED, false);
    // A rollback journal left by the old file could be taken for the new one's, and SQLite would
    // then play old pages back into it.
    fs::remove(host.string() + "-journal", ec);
    db = OpenVolumeFile(host, true, false);
    if (!db) {
      // What a failed creation wrote is no volume; the file it replaced is gone already.
      const std::uint32_t error = GetLastError();
      // The connection is closed by now, because OpenVolumeFile's owner went out of scope on its
      // failure return.
      fs::remove(host, ec);
      fs::remove(host.string() + "-journal", ec);
      // The clean-up may have changed the last error, so the cause of the failed creation is put
      // back.
      SetLastError(error);
    }
  }
  if (!db) return false;
  // Comes before the volume is registered, so that new identifiers start past the stored ones. If
  // the process holds block 65536 to 65599 and the file contains 70000, the rest of the block is
  // given up and the counter is raised to at least 70001.
  host::ReserveObjectIdsThrough(HighestObjectId(db.get()));

  auto volume = std::make_unique<Volume>();
  volume->hostPath = host.string();
  volume->readOnly = readOnly;
  volume->db = std::move(db);
  // The mount number tells mounts within this process apart, and the process id and random salt
  // separate it from other processes. A file mounted again after its last unmount gets a new GUID,
  // so the old one no longer finds it.
  volume->guid.data[0] = store.nextMount++;
  volume->guid.data[1] = static_cast<std::uint32_t>(getpid());
  volume->guid.data[2] = store.mountSalt;
  volume->guid.data[3] = static_cast<std::uint32_t>(host::kVolumeApplicationId);
  *guid = volume->guid;
  store.volumes.push_back(std::move(volume));
  return true;
}

bool FlushVolume(const CEGUID& guid) {
  std::lock_guard lock(TheStore().mutex);
  Volume* volume = FindVolume(guid);
  if (volume == nullptr) return Fail(ERROR_INVALID_PARAMETER, false);
  // COMMIT also ends a transaction that only read, which releases the file lock. Open databases
  // carry on, since their positions are keys and the next read begins a new transaction.
  return Commit(*volume);
}

bool UnmountVolume(const CEGUID& guid) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Volume* volume = FindVolume(guid);
  if (volume == nullptr) return Fail(ERROR_INVALID_PARAMETER, false);
  // While other mounts remain, this only lowers the count; nothing is committed.
  if (--volume->mounts > 0) return true;
  bool ok = Commit(*volume);
  // Drops what could not be committed. The volume is closed even when the result is false, so the
  // unmount cannot be retried.
  if (!ok) Exec(volume->db.get(), "ROLLBACK");
  // Handles of this volume fail with ERROR_INVALID_HANDLE from here on. Finds are not removed:
  // they hold copied identifiers and last until they are closed.
  std::erase_if(store.databases, [&](const auto& entry) { return entry.second.guid == guid; });
  std::erase_if(store.volumes, [&](const auto& v) { return v.get() == volume; });
  return ok;
}

DatabaseFindHandle FindFirstDatabase(const CEGUID& guid, std::uint32_t type) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Volume* volume = FindVolume(guid);
  if (volume == nullptr) return Fail<DatabaseFindHandle>(ERROR_INVALID_PARAMETER);
  // ?1 is used twice but bound once; type 0 makes the first test true for every row.
  auto stmt = Query(*volume, "SELECT oid FROM databases WHERE ?1 = 0 OR type = ?1 ORDER BY oid");
  if (!stmt.Ok()) return Fail<DatabaseFindHandle>(ErrorOf(stmt.Error()));
  stmt.Bind(1, type);
  DatabaseFind find;
  while (stmt.Step()) find.oids.push_back(static_cast<CEOID>(stmt.Int(0)));
  if (!stmt.Done()) return Fail<DatabaseFindHandle>(ErrorOf(stmt.Error()));
  // No match still gives a handle; the first FindNextDatabase then reports ERROR_NO_MORE_ITEMS.
  // The first identifier also comes from that call, not from this one.
  const DatabaseFindHandle handle{store.nextHandle++};
  store.finds.emplace(handle.value, std::move(find));
  return handle;
}

CEOID FindNextDatabase(DatabaseFindHandle handle) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  auto it = store.finds.find(handle.value);
  if (it == store.finds.end()) return Fail<CEOID>(ERROR_INVALID_HANDLE);
  DatabaseFind& find = it->second;
  if (find.next == find.oids.size()) return Fail<CEOID>(ERROR_NO_MORE_ITEMS);
  return find.oids[find.next++];
}

CEOID CreateDatabase(const CEGUID& guid, const CEDBASEINFOEX& info) {
  std::lock_guard lock(TheStore().mutex);
  Volume* volume = FindVolume(guid);
  if (volume == nullptr) return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  const std::u16string name = (info.dwFlags & CEDB_VALIDNAME) ? info.szDbaseName : u"";
  const std::size_t sorts = (info.dwFlags & CEDB_VALIDSORTSPEC) ? info.wNumSortOrder : 0;
  // The limit of 128 includes a terminator, so a name may have at most 127 UTF-16 units. The bound
  // on sorts also keeps the span taken from rgSortSpecs below inside its 16 entries.
  if (name.size() >= CEDB_MAXDBASENAMELEN || name.find(u'\0') != std::u16string::npos ||
      sorts > CEDB_MAXSORTORDER) {
    return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  }
  // Begun before an identifier is taken, so a read-only or locked volume does not use one up.
  if (!BeginWrite(*volume)) return 0;
  const CEOID oid = AllocateObjectId();
  if (oid == 0) return Fail<CEOID>(ERROR_NOT_ENOUGH_MEMORY);
  const FileTime modified = (info.dwFlags & CEDB_VALIDMODTIME) ? info.ftLastModified : GetCurrentFileTime();
  auto stmt = Query(*volume,
                    "INSERT INTO databases(oid, name, name_key, type, flags, modified, sort_orders)"
                    " VALUES (?, ?, nullif(?, ''), ?, ?, ?, ?)");
  if (!stmt.Ok()) return Fail<CEOID>(ErrorOf(stmt.Error()));
  const std::string utf8 = ToUtf8(name);
  const std::string key = host::DatabaseNameKey(name);
  const auto sortBytes = EncodeSortOrders(std::span(info.rgSortSpecs).first(sorts));
  stmt.Bind(1, oid);
  stmt.Bind(2, utf8);
  stmt.Bind(3, key);
  stmt.Bind(4, (info.dwFlags & CEDB_VALIDTYPE) ? info.dwDbaseType : 0);
  stmt.Bind(5, info.dwFlags);
  stmt.Bind(6, static_cast<std::int64_t>(modified.Ticks()));
  stmt.Bind(7, sortBytes);
  // A failed insert leaves a gap in the identifiers, since the allocated one is not given back.
  if (!stmt.Run()) return WriteFailed<CEOID>(*volume, stmt.Error());
  volume->pendingWrites = true;
  return oid;
}

CEOID CreateDatabase(const CEGUID& guid, const CEDBASEINFO& info) {
  CEDBASEINFOEX ex;
  ex.dwFlags = info.dwFlags;
  ex.szDbaseName = info.szDbaseName;
  ex.dwDbaseType = info.dwDbaseType;
  ex.ftLastModified = info.ftLastModified;
  // The count matters only when its validity bit is set. Otherwise it is copied as it stands, and
  // the longer form treats it as zero.
  if (info.wNumSortOrder > CEDB_MAXSORTORDER_SHORT && (info.dwFlags & CEDB_VALIDSORTSPEC)) {
    return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  }
  ex.wNumSortOrder = info.wNumSortOrder;
  std::copy(info.rgSortSpecs.begin(), info.rgSortSpecs.end(), ex.rgSortSpecs.begin());
  return CreateDatabase(guid, ex);
}

// A non-zero oid decides alone and name is ignored. No lasting transaction begins here; that waits
// for the first seek or read.
DatabaseHandle OpenDatabase(const CEGUID& guid, CEOID oid, std::u16string_view name, std::uint32_t flags) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Volume* volume = FindVolume(guid);
  if (volume == nullptr) return Fail<DatabaseHandle>(ERROR_INVALID_PARAMETER);
  auto stmt = Query(*volume, oid != 0 ? "SELECT oid, sort_orders FROM databases WHERE oid = ?"
                                      : "SELECT oid, sort_orders FROM databases WHERE name_key = ?");
  if (!stmt.Ok()) return Fail<DatabaseHandle>(ErrorOf(stmt.Error()));
  const std::string key = host::DatabaseNameKey(name);
  if (oid != 0) {
    stmt.Bind(1, oid);
  } else {
    stmt.Bind(1, key);
  }
  if (!stmt.Step()) return Fail<DatabaseHandle>(stmt.Done() ? ERROR_FILE_NOT_FOUND : ErrorOf(stmt.Error()));
  OpenDb open;
  open.guid = guid;
  open.oid = static_cast<CEOID>(stmt.Int(0));
  open.flags = flags;
  const auto sorts = DecodeSortOrders(stmt.Blob(1));
  // Only the first sort order affects reading. Any others are merely stored with the database.
  if (!sorts.empty()) open.sort = sorts.front();
  const DatabaseHandle handle{store.nextHandle++};
  store.databases.emplace(handle.value, std::move(open));
  return handle;
}

bool CloseHandle(DatabaseHandle db) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  auto it = store.databases.find(db.value);
  if (it == store.databases.end()) return Fail(ERROR_INVALID_HANDLE, false);
  // Copied because the erase below destroys the entry it comes from.
  const CEGUID guid = it->second.guid;
  store.databases.erase(it);
  Volume* volume = FindVolume(guid);
  // The shared read transaction may end only when no handle on this volume remains.
  const bool lastOpen = std::none_of(store.databases.begin(), store.databases.end(),
                                     [&](const auto& entry) { return entry.second.guid == guid; });
  if (volume != nullptr && lastOpen) EndRead(*volume);
  return true;
}

bool CloseHandle(DatabaseFindHandle find) {
  std::lock_guard lock(TheStore().mutex);
  if (TheStore().finds.erase(find.value) == 0) return Fail(ERROR_INVALID_HANDLE, false);
  return true;
}

bool GetDatabaseInfo(DatabaseHandle handle, BY_HANDLE_DB_INFORMATION* query) {
  std::lock_guard lock(TheStore().mutex);
  if (query == nullptr || query->wVersion != 1) return Fail(ERROR_INVALID_PARAMETER, false);
  Volume* volume = nullptr;
  OpenDb* open = FindDatabase(handle, &volume);
  if (open == nullptr) return false;
  // total gives 0 for a database without records, where sum would give NULL. The column order is
  // what DatabaseInfoOfRow reads, starting from column 0.
  auto stmt = Query(*volume,
                    "SELECT name, type, flags, modified, sort_orders,"
                    " (SELECT count(*) FROM records WHERE db = ?1), (SELECT total(size) FROM records WHERE db = ?1)"
                    " FROM databases WHERE oid = ?1");
  if (!stmt.Ok()) return Fail(ErrorOf(stmt.Error()), false);
  stmt.Bind(1, open->oid);
  if (!stmt.Step()) return Fail(stmt.Done() ? ERROR_FILE_NOT_FOUND : ErrorOf(stmt.Error()), false);
  query->guidVol = open->guid;
  query->oidDbase = open->oid;
  query->infDatabase = host::DatabaseInfoOfRow(stmt, 0);
  return true;
}

// Sets where the next read starts and gives the identifier of the record there. From the
// beginning, value is the number of records to skip; for CEDB_SEEK_CEOID it is the record's
// identifier.
CEOID SeekDatabase(DatabaseHandle handle, std::uint32_t seekType, std::uint32_t value) {
  std::lock_guard lock(TheStore().mutex);
  Volume* volume = nullptr;
  OpenDb* open = FindDatabase(handle, &volume);
  if (open == nullptr || !BeginRead(*volume)) return 0;
  if (seekType == CEDB_SEEK_BEGINNING) {
    // Reset before the lookup, so a seek past the end reports ERROR_FILE_NOT_FOUND and leaves the
    // position at the start.
    open->position.clear();
    open->inclusive = true;
    // OFFSET steps over value records in sort order: 0 finds the first and 2 the third.
    auto stmt = Query(*volume, "SELECT oid, sort_key FROM records WHERE db = ? ORDER BY sort_key LIMIT 1 OFFSET ?");
    if (!stmt.Ok()) return Fail<CEOID>(ErrorOf(stmt.Error()));
    stmt.Bind(1, open->oid);
    stmt.Bind(2, value);
    if (!stmt.Step()) return Fail<CEOID>(stmt.Done() ? ERROR_FILE_NOT_FOUND : ErrorOf(stmt.Error()));
    // For 0 the position stays empty instead of taking the first record's key, so a record written
    // later with a lower key is still read first.
    if (value > 0) {
      const auto key = stmt.Blob(1);
      open->position.assign(key.begin(), key.end());
    }
    return static_cast<CEOID>(stmt.Int(0));
  }
  if (seekType != CEDB_SEEK_CEOID) return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  auto stmt = Query(*volume, "SELECT sort_key FROM records WHERE oid = ? AND db = ?");
  if (!stmt.Ok()) return Fail<CEOID>(ErrorOf(stmt.Error()));
  stmt.Bind(1, value);
  stmt.Bind(2, open->oid);
  // Unlike the seek from the beginning, a failed one here leaves the position as it was.
  if (!stmt.Step()) return Fail<CEOID>(stmt.Done() ? ERROR_FILE_NOT_FOUND : ErrorOf(stmt.Error()));
  const auto key = stmt.Blob(0);
  open->position.assign(key.begin(), key.end());
  // Needed after an auto-increment read, which set this to false; otherwise the next read would
  // skip the very record sought.
  open->inclusive = true;
  return value;
}

CEOID ReadRecordProps(DatabaseHandle handle, std::uint32_t, std::vector<CEPROPVAL>* props) {
  std::lock_guard lock(TheStore().mutex);
  if (props == nullptr) return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  Volume* volume = nullptr;
  OpenDb* open = FindDatabase(handle, &volume);
  if (open == nullptr || !BeginRead(*volume)) return 0;
  // Searching by key keeps the position usable when its record is deleted: the read goes on to the
  // next higher key.
  auto stmt = Query(*volume, open->inclusive
                                 ? "SELECT oid, sort_key, props FROM records WHERE db = ? AND sort_key >= ?"
                                   " ORDER BY sort_key LIMIT 1"
                                 : "SELECT oid, sort_key, props FROM records WHERE db = ? AND sort_key > ?"
                                   " ORDER BY sort_key LIMIT 1");
  if (!stmt.Ok()) return Fail<CEOID>(ErrorOf(stmt.Error()));
  stmt.Bind(1, open->oid);
  stmt.Bind(2, open->position);
  // The position does not change at the end, so a record added later with a higher key can still
  // be read.
  if (!stmt.Step()) return Fail<CEOID>(stmt.Done() ? ERROR_NO_MORE_ITEMS : ErrorOf(stmt.Error()));
  // Returns before the position moves, so another read meets the same damaged record.
  if (!host::DecodeProperties(stmt.Blob(2), props)) return Fail<CEOID>(ERROR_INVALID_DATA);
  const auto key = stmt.Blob(1);
  open->position.assign(key.begin(), key.end());
  // With auto-increment the next read must pass this key; without it, the same record is read
  // again. For keys A and B, two reads give A, B with the flag and A, A without.
  open->inclusive = (open->flags & CEDB_AUTOINCREMENT) == 0;
  return static_cast<CEOID>(stmt.Int(0));
}

namespace {

// Writes a record: a new one under newId when it is not 0, else record oid
// replaced, or a new one with a fresh identifier when oid is 0.
CEOID WriteRecord(DatabaseHandle handle, CEOID oid, CEOID newId, std::span<const CEPROPVAL> props) {
  std::lock_guard lock(TheStore().mutex);
  Volume* volume = nullptr;
  OpenDb* open = FindDatabase(handle, &volume);
  if (open == nullptr) return 0;
  // The encoded record begins with a 16-bit count, which limits it to 65535 values.
  if (props.size() > 0xFFFF || !std::all_of(props.begin(), props.end(), host::PropertyMatchesTag)) {
    return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  }
  if (!BeginWrite(*volume)) return 0;
  // Oid 5 with newId 0 replaces record 5; both 0 creates a record under an allocated identifier; a
  // non-zero newId creates one under that identifier.
  const bool replace = oid != 0 && newId == 0;
  if (newId != 0) {
    // Both tables are searched because records and databases draw their identifiers from one
    // counter.
    auto taken =
        Query(*volume, "SELECT 1 FROM records WHERE oid = ?1 UNION ALL SELECT 1 FROM databases WHERE oid = ?1");
    if (!taken.Ok()) return Fail<CEOID>(ErrorOf(taken.Error()));
    taken.Bind(1, newId);
    if (taken.Step()) return Fail<CEOID>(ERROR_ALREADY_EXISTS);
    // Moves the counter past the chosen identifier so that AllocateObjectId does not hand it out
    // later.
    host::ReserveObjectIdsThrough(newId);
    oid = newId;
  } else if (!replace) {
    oid = AllocateObjectId();
    if (oid == 0) return Fail<CEOID>(ERROR_NOT_ENOUGH_MEMORY);
  }
  const auto bytes = host::EncodeProperties(props);
  // Rebuilt on a replacement too, so changing the sorted property moves the record. A reader
  // partway through may then meet it again or miss it.
  const auto key = host::SortKey(open->sort ? &*open->sort : nullptr, props, oid);
  // Both statements number their parameters alike, so one set of binds serves either. The db test
  // keeps a handle from replacing a record of another database.
  auto stmt = Query(*volume, replace
                                 ? "UPDATE records SET sort_key = ?3, size = ?4, props = ?5 WHERE oid = ?1 AND db = ?2"
                                 : "INSERT INTO records(oid, db, sort_key, size, props) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt.Ok()) return Fail<CEOID>(ErrorOf(stmt.Error()));
  stmt.Bind(1, oid);
  stmt.Bind(2, open->oid);
  stmt.Bind(3, key);
  stmt.Bind(4, static_cast<std::int64_t>(bytes.size()));
  stmt.Bind(5, bytes);
  if (!stmt.Run()) return WriteFailed<CEOID>(*volume, stmt.Error());
  // An UPDATE that matches no row still succeeds, so the change count is what shows that the
  // record does not exist in this database.
  if (replace && sqlite3_changes(volume->db.get()) == 0) return Fail<CEOID>(ERROR_FILE_NOT_FOUND);
  volume->pendingWrites = true;
  return oid;
}

}  // namespace

CEOID WriteRecordProps(DatabaseHandle handle, CEOID oid, std::span<const CEPROPVAL> props) {
  return WriteRecord(handle, oid, 0, props);
}

bool DeleteRecord(DatabaseHandle handle, CEOID oid) {
  std::lock_guard lock(TheStore().mutex);
  Volume* volume = nullptr;
  OpenDb* open = FindDatabase(handle, &volume);
  if (open == nullptr) return false;
  if (!BeginWrite(*volume)) return false;
  auto stmt = Query(*volume, "DELETE FROM records WHERE oid = ? AND db = ?");
  if (!stmt.Ok()) return Fail(ErrorOf(stmt.Error()), false);
  stmt.Bind(1, oid);
  // As in WriteRecord, a record belonging to another database counts as not found.
  stmt.Bind(2, open->oid);
  if (!stmt.Run()) return WriteFailed<bool>(*volume, stmt.Error());
  if (sqlite3_changes(volume->db.get()) == 0) return Fail(ERROR_FILE_NOT_FOUND, false);
  volume->pendingWrites = true;
  return true;
}

}  // namespace ce

namespace ce::host {

CEOID WriteRecordWithId(DatabaseHandle db, CEOID oid, std::span<const CEPROPVAL> props) {
  // Zero would reach WriteRecord as both identifiers and create a record under an allocated one
  // instead of the caller's.
  if (oid == 0) return Fail<CEOID>(ERROR_INVALID_PARAMETER);
  return WriteRecord(db, 0, oid, props);
}

}  // namespace ce::host
