/*
 * Reads databases and records straight from a volume file through a read-only SQLite connection.
 * Open or OpenDevicePath must succeed first; until then the reading methods fail with
 * ERROR_INVALID_HANDLE. A connection is kept only once CheckVolumeFormat accepts the file. Rows
 * then become information records through DatabaseOf, or property values through DecodeProperties,
 * and failures end in Fail, which sets the last error.
 */
#include "platform/objectstore/volume_reader.h"

#include <algorithm>
#include <string>

#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"
#include "platform/objectstore/property_codec.h"
#include "platform/objectstore/volume_files.h"
#include "platform/objectstore/volume_format.h"

namespace ce::host {
namespace {

namespace fs = std::filesystem;

// How long SQLite keeps retrying a locked file before the call fails with a sharing violation.
constexpr int kBusyTimeoutMs = 1000;

template <class T>
T Fail(std::uint32_t error, T result = T{}) {
  SetLastError(error);
  return result;
}

// Depends on the column order of DatabaseQuery: the identifier in column 0, then the seven columns
// DatabaseInfoOfRow reads from column 1.
VolumeDatabase DatabaseOf(const SqlStatement& row) {
  return {static_cast<CEOID>(row.Int(0)), DatabaseInfoOfRow(row, 1)};
}

// The query of the columns DatabaseOf reads, for the databases that rest chooses.
std::string DatabaseQuery(const char* rest) {
  // total gives 0.0 for a database without records, where sum would give NULL.
  return std::string(
             "SELECT oid, name, type, flags, modified, sort_orders,"
             " (SELECT count(*) FROM records WHERE db = databases.oid),"
             " (SELECT total(size) FROM records WHERE db = databases.oid) FROM databases ") +
         rest;
}

}  // namespace

struct VolumeReader::Connection {
  sqlite3* db = nullptr;
  // Closing a null handle does nothing, and close_v2 puts off the release while statements are
  // still unfinished.
  ~Connection() { sqlite3_close_v2(db); }
};

bool IsVolumeFile(const fs::path& host) { return HasVolumeHeader(host); }

VolumeReader::VolumeReader() = default;
// Defined here because destroying the unique_ptr needs the complete Connection, which the header
// only declares.
VolumeReader::~VolumeReader() = default;

bool VolumeReader::Open(const fs::path& host) {
  // Any earlier volume is closed first, so after a failed Open the reader holds nothing.
  connection_.reset();
  std::error_code ec;
  // Checked before SQLite sees the name, since its SQLITE_CANTOPEN would turn into
  // ERROR_ACCESS_DENIED.
  if (!fs::exists(host, ec)) return Fail(ERROR_FILE_NOT_FOUND, false);
  if (fs::is_directory(host, ec)) return Fail(ERROR_ACCESS_DENIED, false);
  // SQLite usually hands out a handle even when opening fails; Connection closes it on every early
  // return.
  auto connection = std::make_unique<Connection>();
  const int rc = sqlite3_open_v2(host.c_str(), &connection->db, SQLITE_OPEN_READONLY, VolumeFileLayer());
  if (rc != SQLITE_OK) return Fail(ErrorOfSqlite(rc), false);
  sqlite3_busy_timeout(connection->db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(connection->db, 1);
  if (const std::uint32_t error = CheckVolumeFormat(connection->db, host)) return Fail(error, false);
  connection_ = std::move(connection);
  return true;
}

bool VolumeReader::OpenDevicePath(std::u16string_view path) {
  // Needed here as well, because LocateVolume can fail before Open is reached.
  connection_.reset();
  const auto location = LocateVolume(path, true);
  return location && Open(location->host);
}

bool VolumeReader::Databases(std::vector<VolumeDatabase>* databases) {
  if (!connection_) return Fail(ERROR_INVALID_HANDLE, false);
  databases->clear();
  const std::string query = DatabaseQuery("ORDER BY oid");
  SqlStatement rows(connection_->db, query.c_str());
  while (rows.Step()) databases->push_back(DatabaseOf(rows));
  // Step returns false both at the end and on an error, and Done tells them apart. After an error
  // the vector keeps the databases read so far.
  return rows.Done() || Fail(ErrorOfSqlite(rows.Error()), false);
}

std::optional<VolumeDatabase> VolumeReader::FindDatabase(std::u16string_view name) {
  if (!connection_) return Fail<std::optional<VolumeDatabase>>(ERROR_INVALID_HANDLE);
  const std::string query = DatabaseQuery("WHERE name_key = ?");
  SqlStatement row(connection_->db, query.c_str());
  row.Bind(1, DatabaseNameKey(name));
  // name_key is unique, so there is at most one row.
  if (row.Step()) return DatabaseOf(row);
  return Fail<std::optional<VolumeDatabase>>(row.Done() ? ERROR_FILE_NOT_FOUND : ErrorOfSqlite(row.Error()));
}

bool VolumeReader::ReadRecords(CEOID database,
                               const std::function<bool(CEOID oid, std::vector<CEPROPVAL>& props)>& visit) {
  if (!connection_) return Fail(ERROR_INVALID_HANDLE, false);
  SqlStatement rows(connection_->db, "SELECT oid, props FROM records WHERE db = ? ORDER BY sort_key");
  rows.Bind(1, database);
  // One vector serves all records, so a visitor that wants to keep values must copy or move them
  // out.
  std::vector<CEPROPVAL> props;
  while (rows.Step()) {
    if (!DecodeProperties(rows.Blob(1), &props)) return Fail(ERROR_INVALID_DATA, false);
    // Stopping early at the visitor's wish counts as success.
    if (!visit(static_cast<CEOID>(rows.Int(0)), props)) return true;
  }
  return rows.Done() || Fail(ErrorOfSqlite(rows.Error()), false);
}

}  // namespace ce::host
