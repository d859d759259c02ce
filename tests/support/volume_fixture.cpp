/*
 * Writes test volumes from literals and reads them back into the same literals, going through the
 * object store's own calls. BuildVolume and ReadVolume each mount the volume, work through its
 * databases one at a time and unmount it at the end, so a volume must be built before it is read.
 * Failed checks go to Throw, which puts the store's last error in the exception text.
 */
#include "tests/support/volume_fixture.h"

#include <stdexcept>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/object_store_host.h"

namespace uvo::test {
namespace {

// Being noreturn, it lets callers use a handle or identifier straight after the check that guards
// it.
[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error(what + " (last error " + std::to_string(ce::GetLastError()) + ")");
}

}  // namespace

// The sort orders are copied into rgSortSpecs without a bound check, so sorts must not hold more
// entries than that has room for.
ce::CEDBASEINFOEX DatabaseInfo(std::u16string_view name, std::uint32_t type, std::vector<ce::SORTORDERSPEC> sorts,
                               std::uint32_t flags) {
  ce::CEDBASEINFOEX info;
  info.dwFlags = flags;
  info.szDbaseName = name;
  info.dwDbaseType = type;
  info.wNumSortOrder = static_cast<std::uint16_t>(sorts.size());
  std::copy(sorts.begin(), sorts.end(), info.rgSortSpecs.begin());
  return info;
}

// In these helpers the type in the tag and the C++ type of the value must agree: CEVT_UI4 goes
// with a 32-bit number, CEVT_LPWSTR with a string.
ce::CEPROPVAL U32(std::uint16_t id, std::uint32_t v) { return {ce::MakeTag(id, ce::CEVT_UI4), 0, 0, v}; }
ce::CEPROPVAL Str(std::uint16_t id, std::u16string_view v) {
  return {ce::MakeTag(id, ce::CEVT_LPWSTR), 0, 0, std::u16string(v)};
}
ce::CEPROPVAL Time(std::uint16_t id, std::uint64_t ticks) {
  return {ce::MakeTag(id, ce::CEVT_FILETIME), 0, 0, ce::FileTime::FromTicks(ticks)};
}
ce::CEPROPVAL Blob(std::uint16_t id, std::vector<std::uint8_t> v) {
  return {ce::MakeTag(id, ce::CEVT_BLOB), 0, 0, std::move(v)};
}

void BuildVolume(std::u16string_view path, const std::vector<DatabaseLiteral>& databases) {
  ce::CEGUID guid;
  if (!ce::MountVolume(path, &guid, ce::CREATE_ALWAYS)) Throw("cannot create the volume " + ce::ToUtf8(path));
  for (const DatabaseLiteral& d : databases) {
    if (ce::CreateDatabase(guid, d.info) == 0) Throw("cannot create the database " + ce::ToUtf8(d.info.szDbaseName));
    const ce::DatabaseHandle db = ce::OpenDatabase(guid, 0, d.info.szDbaseName, 0);
    if (!db) Throw("cannot open the database " + ce::ToUtf8(d.info.szDbaseName));
    for (const RecordLiteral& r : d.records) {
      // An explicit identifier needs the host call; passing 0 to WriteRecordProps makes the store
      // pick a fresh one. Both branches yield 0 on failure.
      const ce::CEOID oid = r.oid != 0 ? ce::host::WriteRecordWithId(db, r.oid, r.props)
                                       : ce::WriteRecordProps(db, 0, r.props);
      if (oid == 0) Throw("cannot write a record");
    }
    // Each database is closed before the next is created, so none is still open when the volume is
    // unmounted.
    ce::CloseHandle(db);
  }
  if (!ce::UnmountVolume(guid)) Throw("cannot unmount the volume " + ce::ToUtf8(path));
}

std::vector<DatabaseLiteral> ReadVolume(std::u16string_view path) {
  ce::CEGUID guid;
  if (!ce::MountVolume(path, &guid, ce::OPEN_EXISTING)) Throw("cannot mount the volume " + ce::ToUtf8(path));
  std::vector<DatabaseLiteral> result;
  const ce::DatabaseFindHandle find = ce::FindFirstDatabase(guid, 0);
  if (!find) Throw("cannot list the volume");
  while (const ce::CEOID oid = ce::FindNextDatabase(find)) {
    // CEDB_AUTOINCREMENT moves the position on after each read; without it the record loop below
    // would keep reading the same record.
    const ce::DatabaseHandle db = ce::OpenDatabase(guid, oid, u"", ce::CEDB_AUTOINCREMENT);
    ce::BY_HANDLE_DB_INFORMATION query;
    query.wVersion = 1;
    if (!db || !ce::GetDatabaseInfo(db, &query)) Throw("cannot open a database");
    DatabaseLiteral d{query.infDatabase, {}};
    RecordLiteral r;
    while ((r.oid = ce::ReadRecordProps(db, 1, &r.props)) != 0) d.records.push_back(r);
    // An identifier of 0 means either the end of the records or a failed read, and only the last
    // error tells them apart.
    if (ce::GetLastError() != ce::ERROR_NO_MORE_ITEMS) Throw("cannot read a record");
    ce::CloseHandle(db);
    result.push_back(std::move(d));
  }
  ce::CloseHandle(find);
  ce::UnmountVolume(guid);
  return result;
}

}  // namespace uvo::test
