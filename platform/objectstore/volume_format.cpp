/*
 * Recognises volume files, translates between their columns and the store's structures, and finds
 * them from device paths. A caller goes from LocateVolume to an open connection, then to
 * CheckVolumeFormat, and only then to rows, which DatabaseInfoOfRow turns into information records
 * with the help of DecodeSortOrders. HasVolumeHeader works without SQLite and looks only at the
 * first bytes. SQLite's result codes become platform errors in ErrorOfSqlite.
 */
#include "platform/objectstore/volume_format.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"

namespace ce::host {
namespace {

namespace fs = std::filesystem;

// The first column of sql's first row; *rc is SQLITE_DONE when there is none.
std::int64_t QueryInt(sqlite3* db, const char* sql, int* rc) {
  SqlStatement query(db, sql);
  if (query.Step()) {
    *rc = SQLITE_OK;
    return query.Int(0);
  }
  *rc = query.Done() ? SQLITE_DONE : query.Error();
  return 0;
}

}  // namespace

// The two numbers must equal kVolumeApplicationId (0x55564F56 is 1431719766) and
// kVolumeSchemaVersion, or CheckVolumeFormat refuses new volumes. WITHOUT ROWID keeps the records
// themselves in (db, sort_key) order, so reading a database in order walks one stretch of the
// tree. The index makes record identifiers unique across all databases of the volume.
const char* const kVolumeSchema =
    "PRAGMA application_id = 1431719766;"
    "PRAGMA user_version = 1;"
    "CREATE TABLE databases(oid INTEGER PRIMARY KEY, name TEXT NOT NULL, name_key TEXT UNIQUE,"
    " type INTEGER NOT NULL, flags INTEGER NOT NULL, modified INTEGER NOT NULL, sort_orders BLOB NOT NULL);"
    "CREATE TABLE records(db INTEGER NOT NULL, sort_key BLOB NOT NULL, oid INTEGER NOT NULL,"
    " size INTEGER NOT NULL, props BLOB NOT NULL, PRIMARY KEY(db, sort_key)) WITHOUT ROWID;"
    "CREATE UNIQUE INDEX records_oid ON records(oid);";

bool HasVolumeHeader(const fs::path& host) {
  std::ifstream in(host, std::ios::binary);
  unsigned char header[72] = {};
  // A file shorter than 72 bytes fails here and is no volume.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  // SQLite stores its header numbers with the high byte first, so a volume has 55 56 4F 56 at
  // offset 68.
  const std::uint32_t id = std::uint32_t{header[68]} << 24 | std::uint32_t{header[69]} << 16 |
                           std::uint32_t{header[70]} << 8 | header[71];
  // The 16 bytes compared are the 15 characters and the terminating zero, which belongs to
  // SQLite's signature.
  return std::memcmp(header, "SQLite format 3", 16) == 0 && id == static_cast<std::uint32_t>(kVolumeApplicationId);
}

// Stored keys and lookups must be folded the same way; a change to the folding would leave
// existing databases unfindable by name.
std::string DatabaseNameKey(std::u16string_view name) { return ToUtf8(FoldCase(name)); }

std::uint32_t ErrorOfSqlite(int rc) {
  // The low byte is the primary code, so extended codes need no cases of their own:
  // SQLITE_IOERR_READ is 266, or 0x10A, and its low byte 10 is SQLITE_IOERR.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_SHARING_VIOLATION;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_IOERR: return ERROR_WRITE_FAULT;
    case SQLITE_CONSTRAINT: return ERROR_ALREADY_EXISTS;
    default: return ERROR_INVALID_DATA;
  }
}

std::uint32_t CheckVolumeFormat(sqlite3* db, const fs::path& host) {
  int rc = SQLITE_OK;
  const std::int64_t appId = QueryInt(db, "PRAGMA application_id", &rc);
  if (rc != SQLITE_OK) {
    const std::uint32_t e = ErrorOfSqlite(rc);
    // SQLite's codes for a damaged file or one that is no database fall to ERROR_INVALID_DATA
    // above; a mount reports them as a bad format. Others, such as a sharing violation, pass
    // through.
    return e == ERROR_INVALID_DATA ? ERROR_BAD_FORMAT : e;
  }
  // The next query overwrites rc, but a version that could not be read is 0 and fails the
  // comparison below.
  const std::int64_t version = QueryInt(db, "PRAGMA user_version", &rc);
  // sqlite_master lists indexes as well as tables, so records_oid counts towards the 3.
  const std::int64_t tables = QueryInt(db,
                                       "SELECT count(*) FROM sqlite_master WHERE name IN "
                                       "('databases', 'records', 'records_oid')",
                                       &rc);
  if (rc != SQLITE_OK || appId != kVolumeApplicationId || version != kVolumeSchemaVersion || tables != 3) {
    return ERROR_BAD_FORMAT;
  }
  // A file cut short still has a header promising more pages than it holds.
  const std::int64_t pages = QueryInt(db, "PRAGMA page_count", &rc);
  const std::int64_t pageSize = QueryInt(db, "PRAGMA page_size", &rc);
  std::error_code ec;
  const auto size = fs::file_size(host, ec);
  // For example, 50 pages of 4096 bytes need 204800 bytes, so a file cut to 102400 is refused. A
  // file longer than its pages passes.
  if (rc != SQLITE_OK || ec || static_cast<std::uint64_t>(pages * pageSize) > size) return ERROR_BAD_FORMAT;
  return 0;
}

std::vector<std::uint8_t> EncodeSortOrders(std::span<const SORTORDERSPEC> sorts) {
  std::vector<std::uint8_t> out;
  for (const SORTORDERSPEC& s : sorts) {
    for (std::uint32_t v : {s.propid, s.dwFlags}) {
      // Low byte first: 0x0001001F is stored as 1F 00 01 00. Each sort order takes 8 bytes.
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  return out;
}

std::vector<SORTORDERSPEC> DecodeSortOrders(std::span<const std::uint8_t> bytes) {
  std::vector<SORTORDERSPEC> sorts;
  auto word = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  };
  // The bound keeps word inside the bytes, and an incomplete tail is dropped: 20 bytes give two
  // sort orders. The cap limits what DatabaseInfoOfRow copies into rgSortSpecs.
  for (std::size_t at = 0; at + 8 <= bytes.size() && sorts.size() < CEDB_MAXSORTORDER; at += 8) {
    sorts.push_back({word(at), word(at + 4)});
  }
  return sorts;
}

CEDBASEINFOEX DatabaseInfoOfRow(const SqlStatement& row, int first) {
  CEDBASEINFOEX info;
  info.szDbaseName = row.Text(first);
  info.dwDbaseType = static_cast<std::uint32_t>(row.Int(first + 1));
  info.dwFlags = static_cast<std::uint32_t>(row.Int(first + 2));
  info.ftLastModified = FileTime::FromTicks(static_cast<std::uint64_t>(row.Int(first + 3)));
  const auto sorts = DecodeSortOrders(row.Blob(first + 4));
  info.wNumSortOrder = static_cast<std::uint16_t>(sorts.size());
  std::copy(sorts.begin(), sorts.end(), info.rgSortSpecs.begin());
  info.dwNumRecords = static_cast<std::uint32_t>(row.Int(first + 5));
  // The sum arrives as a double and may exceed 32 bits; it is clamped first because converting an
  // out-of-range double is undefined.
  info.dwSize = static_cast<std::uint32_t>(std::min<double>(row.Real(first + 6), 0xFFFFFFFF));
  return info;
}

std::optional<VolumeLocation> LocateVolume(std::u16string_view path, bool mustExist) {
  const auto resolved = ResolveDevicePath(path);
  if (!resolved) return std::nullopt;
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and appends the rest, so it also
  // serves a file yet to be created.
  VolumeLocation location{fs::weakly_canonical(resolved->hostPath, ec), resolved->area == PathArea::Rom,
                          resolved->exists};
  if (ec) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  if (resolved->area == PathArea::Root || fs::is_directory(location.host, ec)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  if (mustExist && !location.exists) {
    // The parent folder decides which error is given: present means only the file is missing,
    // absent means the path is.
    SetLastError(fs::is_directory(location.host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return location;
}

}  // namespace ce::host
