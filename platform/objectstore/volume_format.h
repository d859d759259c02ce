// What makes a file a database volume, shared by the object store that writes
// volumes and the reader that reads them on the host (volume_reader.h): the
// SQLite schema and its marks (object_store.h describes the tables), the checks
// a file must pass before anything of it is read, the sort orders' encoding,
// and how a device path leads to an existing volume file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/sql_statement.h"
#include "platform/objectstore/object_store.h"

namespace ce::host {

inline constexpr int kVolumeApplicationId = 0x55564F56;  // "UVOV"
inline constexpr int kVolumeSchemaVersion = 1;

// Creates the tables of an empty volume (run inside a transaction).
extern const char* const kVolumeSchema;

// Whether the host file begins as a volume does: SQLite's header carrying the
// volume's application id. Cheap, reads 72 bytes; the file may still be damaged.
bool HasVolumeHeader(const std::filesystem::path& host);

// Checks an open connection to the host file before anything of it is read:
// the application id, the schema version, the three tables, and pages the
// file really holds (a file cut short still promises them). 0 when it is a
// volume, else the last error a mount gives: 11 for no volume or a damaged one,
// or the error of the SQLite code that stopped the look.
std::uint32_t CheckVolumeFormat(sqlite3* db, const std::filesystem::path& host);

// The name_key column of a database name: folded to one letter case, UTF-8.
std::string DatabaseNameKey(std::u16string_view name);

// The last error for a SQLite result code.
std::uint32_t ErrorOfSqlite(int rc);

// The sort_orders column: n x (u32 tag, u32 flags), little-endian, at most 16.
std::vector<std::uint8_t> EncodeSortOrders(std::span<const SORTORDERSPEC> sorts);
std::vector<SORTORDERSPEC> DecodeSortOrders(std::span<const std::uint8_t> bytes);

// A database's information record from a row whose columns, from first on,
// are name, type, flags, modified, sort_orders, the record count and the sum
// of the records' sizes.
CEDBASEINFOEX DatabaseInfoOfRow(const SqlStatement& row, int first);

// Where the volume file of a device path of the attached device is, or would
// be created. nullopt with the last error a mount gives: 5 for a folder or the
// root, what resolving the path set, and with mustExist 2 when there is no
// such file and 3 when its folder is missing too.
struct VolumeLocation {
  std::filesystem::path host;  // canonical
  bool rom = false;            // in ROM: read only
  bool exists = false;
};
std::optional<VolumeLocation> LocateVolume(std::u16string_view path, bool mustExist);

}  // namespace ce::host
