// The device's object store: database volumes holding databases of records.
//
// A volume is one SQLite database file at its device path (\pim.vol is
// fs/pim.vol in the device image). Every change runs inside a SQLite
// transaction, so a crash or a kill at any moment leaves the volume as it was
// after its last committed transaction; FlushVolume and UnmountVolume commit.
// Nothing loads a whole database: reads step through the records one at a time.
// Reads share one transaction while the program has databases of the volume
// open (closing the last one ends it): meanwhile other programs may read the
// volume but not write it.
//
// Record and database identifiers come from one counter in the device's state
// database, so no two volumes of a device ever share an identifier. Mounting a
// volume moves the counter past the identifiers stored in it, so a volume
// brought from elsewhere cannot collide with identifiers handed out later.
//
// Volume file schema (SQLite, application_id 0x55564F56 "UVOV", user_version 1):
//
//   CREATE TABLE databases(
//     oid INTEGER PRIMARY KEY,        -- database identifier (unsigned 32-bit)
//     name TEXT NOT NULL,             -- as created (UTF-8)
//     name_key TEXT NOT NULL UNIQUE,  -- name folded to one letter case, for lookups
//     type INTEGER NOT NULL,
//     flags INTEGER NOT NULL,         -- the information record's flags word as created
//     modified INTEGER NOT NULL,      -- file time ticks
//     sort_orders BLOB NOT NULL);     -- n x (u32 tag, u32 sort flags), little-endian
//   CREATE TABLE records(             -- stored in reading order, so reads are a scan
//     db INTEGER NOT NULL,            -- databases.oid
//     sort_key BLOB NOT NULL,         -- memcmp order = the order reads return records
//     oid INTEGER NOT NULL,           -- record identifier (unsigned 32-bit)
//     size INTEGER NOT NULL,          -- bytes of props
//     props BLOB NOT NULL,            -- the property values, encoded as below
//     PRIMARY KEY(db, sort_key)) WITHOUT ROWID;
//   CREATE UNIQUE INDEX records_oid ON records(oid);
//
// props: u16 count, then per value u32 tag and the value by the tag's type:
// 2 bytes (0x02, 0x12, 0x0B), 4 bytes (0x03, 0x13), 8 bytes (0x05 double,
// 0x40 file time low then high), or u32 length then the data (0x1F: length in
// UTF-16 code units, then UTF-16LE; 0x41: length in bytes, then the bytes).
// All numbers little-endian.
//
// sort_key: for a database with sort orders, its first sort order's property
// (missing values last, or first with sort flag 4; descending with flag 1;
// case-insensitive strings with flag 2) followed by the record identifier
// (big-endian); without sort orders the identifier alone, which is the order
// in which records were first written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/kernel/streams.h"
#include "platform/kernel/types.h"

namespace ce {

using CEOID = std::uint32_t;

// The 16-byte identifier of a mounted volume. A mount hands out a fresh one;
// all bits set is the invalid identifier.
struct CEGUID {
  std::uint32_t data[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  friend bool operator==(const CEGUID&, const CEGUID&) = default;
};
inline bool IsValidGuid(const CEGUID& guid) { return guid != CEGUID{}; }

using DatabaseHandle = Handle<struct DatabaseTag>;
using DatabaseFindHandle = Handle<struct DatabaseFindTag>;

// Mount modes are the file dispositions of streams.h: CREATE_ALWAYS (2) creates
// a new volume, replacing any file of that name; OPEN_EXISTING (3) opens one.

// Property types (the low 16 bits of a tag).
inline constexpr std::uint16_t CEVT_I2 = 0x02;
inline constexpr std::uint16_t CEVT_I4 = 0x03;
inline constexpr std::uint16_t CEVT_R8 = 0x05;
inline constexpr std::uint16_t CEVT_BOOL = 0x0B;
inline constexpr std::uint16_t CEVT_UI2 = 0x12;
inline constexpr std::uint16_t CEVT_UI4 = 0x13;
inline constexpr std::uint16_t CEVT_LPWSTR = 0x1F;
inline constexpr std::uint16_t CEVT_FILETIME = 0x40;
inline constexpr std::uint16_t CEVT_BLOB = 0x41;

constexpr std::uint32_t MakeTag(std::uint16_t id, std::uint16_t type) { return std::uint32_t{id} << 16 | type; }
constexpr std::uint16_t TagType(std::uint32_t tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }

// The value alternative must match the tag's type: I2 int16, UI2 uint16, I4
// int32, UI4 uint32, BOOL bool, R8 double, FILETIME FileTime, LPWSTR
// u16string, BLOB byte vector.
using PropertyData = std::variant<std::int16_t, std::uint16_t, std::int32_t, std::uint32_t, bool, double, FileTime,
                                  std::u16string, std::vector<std::uint8_t>>;

// One property value of a record. length and flags are not stored: reads give 0.
struct CEPROPVAL {
  std::uint32_t propid = 0;  // tag: id << 16 | type
  std::uint16_t wLenData = 0;
  std::uint16_t wFlags = 0;
  PropertyData val;
  friend bool operator==(const CEPROPVAL&, const CEPROPVAL&) = default;
};

// Sort flags of a sort order.
inline constexpr std::uint32_t CEDB_SORT_DESCENDING = 0x1;
inline constexpr std::uint32_t CEDB_SORT_CASEINSENSITIVE = 0x2;
inline constexpr std::uint32_t CEDB_SORT_UNKNOWNFIRST = 0x4;

struct SORTORDERSPEC {
  std::uint32_t propid = 0;
  std::uint32_t dwFlags = 0;
  friend bool operator==(const SORTORDERSPEC&, const SORTORDERSPEC&) = default;
};

// Validity bits of an information record's flags word.
inline constexpr std::uint32_t CEDB_VALIDNAME = 0x1;
inline constexpr std::uint32_t CEDB_VALIDTYPE = 0x2;
inline constexpr std::uint32_t CEDB_VALIDSORTSPEC = 0x4;
inline constexpr std::uint32_t CEDB_VALIDMODTIME = 0x8;
inline constexpr std::uint32_t CEDB_VALIDDBFLAGS = 0x10;

inline constexpr std::size_t CEDB_MAXSORTORDER = 16;
inline constexpr std::size_t CEDB_MAXSORTORDER_SHORT = 4;
inline constexpr std::size_t CEDB_MAXDBASENAMELEN = 128;  // the name field, terminator included

// A database's information record.
struct CEDBASEINFOEX {
  std::uint16_t wVersion = 2;
  std::uint16_t wNumSortOrder = 0;
  std::uint32_t dwFlags = 0;
  std::u16string szDbaseName;
  std::uint32_t dwDbaseType = 0;
  std::uint32_t dwNumRecords = 0;
  std::uint32_t dwSize = 0;
  FileTime ftLastModified;
  std::array<SORTORDERSPEC, CEDB_MAXSORTORDER> rgSortSpecs{};
  friend bool operator==(const CEDBASEINFOEX&, const CEDBASEINFOEX&) = default;
};

// The older, shorter information record: 16-bit record count, four sort orders.
struct CEDBASEINFO {
  std::uint32_t dwFlags = 0;
  std::u16string szDbaseName;
  std::uint32_t dwDbaseType = 0;
  std::uint16_t wNumRecords = 0;
  std::uint16_t wNumSortOrder = 0;
  std::uint32_t dwSize = 0;
  FileTime ftLastModified;
  std::array<SORTORDERSPEC, CEDB_MAXSORTORDER_SHORT> rgSortSpecs{};
};

// The query form of the information record: the caller sets wVersion to 1.
struct BY_HANDLE_DB_INFORMATION {
  std::uint16_t wVersion = 0;
  CEGUID guidVol;
  CEOID oidDbase = 0;
  CEDBASEINFOEX infDatabase;
};

// Seek types and the read flag.
inline constexpr std::uint32_t CEDB_SEEK_CEOID = 1;
inline constexpr std::uint32_t CEDB_SEEK_BEGINNING = 2;
inline constexpr std::uint32_t CEDB_AUTOINCREMENT = 1;

inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;

// Mounts the volume file at a device path. OPEN_EXISTING: the file must be a
// volume (2 when missing, 11 when not a volume or damaged, 32 when another
// program holds it locked). CREATE_ALWAYS: creates an empty volume, replacing
// any file of that name (32 when that file is mounted). A file mounted again
// gives the same identifier; each mount needs its unmount. True and *guid set.
bool MountVolume(std::u16string_view path, CEGUID* guid, std::uint32_t mode);
// Makes everything written to the volume so far durable.
bool FlushVolume(const CEGUID& guid);
// Commits and, at the last unmount, closes the volume; its handles become invalid.
bool UnmountVolume(const CEGUID& guid);

// Lists the volume's databases of a type (0: all) in the order of their
// identifiers; FindNextDatabase gives 0 with last error 259 at the end.
DatabaseFindHandle FindFirstDatabase(const CEGUID& guid, std::uint32_t type);
CEOID FindNextDatabase(DatabaseFindHandle find);

// Creates a database; 0 on failure (183 when the name is taken, 87 for a bad
// record). Fields whose validity bit is clear take their defaults (empty name,
// type 0, no sort orders, the current time). The flags word is kept as given
// and reported back by GetDatabaseInfo; the modification time is the one given
// or the creation time (record writes do not change it).
CEOID CreateDatabase(const CEGUID& guid, const CEDBASEINFOEX& info);
CEOID CreateDatabase(const CEGUID& guid, const CEDBASEINFO& info);

// Opens a database by identifier, or with oid 0 by name (letter case ignored);
// 2 when there is none. The position is the first record. flags
// CEDB_AUTOINCREMENT makes every read move on to the next record.
DatabaseHandle OpenDatabase(const CEGUID& guid, CEOID oid, std::u16string_view name, std::uint32_t flags);
bool CloseHandle(DatabaseHandle db);
bool CloseHandle(DatabaseFindHandle find);

// Fills query (wVersion must be 1) with the database's information record.
bool GetDatabaseInfo(DatabaseHandle db, BY_HANDLE_DB_INFORMATION* query);

// Moves to the first record (CEDB_SEEK_BEGINNING) or to the record value
// (CEDB_SEEK_CEOID); gives that record's identifier, 0 when there is none (2).
CEOID SeekDatabase(DatabaseHandle db, std::uint32_t seekType, std::uint32_t value);

// Reads all properties of the record at the position into props (resized to
// the record's count; flags 1, "the buffer may grow", is what a vector always
// does); gives its identifier, or 0 when no record is left (259), for a damaged
// record (13) or on failure.
CEOID ReadRecordProps(DatabaseHandle db, std::uint32_t flags, std::vector<CEPROPVAL>* props);
// Writes a new record (oid 0) or replaces all properties of record oid; gives
// the record's identifier, 0 on failure (87 for a value that does not match its
// tag or a count over 65535, 2 for an unknown record).
CEOID WriteRecordProps(DatabaseHandle db, CEOID oid, std::span<const CEPROPVAL> props);
bool DeleteRecord(DatabaseHandle db, CEOID oid);

}  // namespace ce
