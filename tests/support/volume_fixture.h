// Test volumes built from literals: databases with their information records
// and records, written through the device's object store; and a whole volume
// read back in the same form, so tests state the content they expect as data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/objectstore/object_store.h"

namespace uvo::test {

struct RecordLiteral {
  ce::CEOID oid = 0;  // when building: 0 gives a fresh identifier, otherwise this one
  std::vector<ce::CEPROPVAL> props;
  friend bool operator==(const RecordLiteral&, const RecordLiteral&) = default;
};

struct DatabaseLiteral {
  ce::CEDBASEINFOEX info;  // only name, type, flags and sort orders matter when building
  std::vector<RecordLiteral> records;
};

// Information record with the name, type, flags word and sort orders set.
ce::CEDBASEINFOEX DatabaseInfo(std::u16string_view name, std::uint32_t type,
                               std::vector<ce::SORTORDERSPEC> sorts = {},
                               std::uint32_t flags = ce::CEDB_VALIDNAME | ce::CEDB_VALIDTYPE |
                                                     ce::CEDB_VALIDSORTSPEC);

// Property value helpers.
ce::CEPROPVAL U32(std::uint16_t id, std::uint32_t v);
ce::CEPROPVAL Str(std::uint16_t id, std::u16string_view v);
ce::CEPROPVAL Time(std::uint16_t id, std::uint64_t ticks);
ce::CEPROPVAL Blob(std::uint16_t id, std::vector<std::uint8_t> v);

// Creates the volume (replacing any file) with the databases; throws on failure.
void BuildVolume(std::u16string_view path, const std::vector<DatabaseLiteral>& databases);

// Every database of the volume in listing order, with its information record
// and records in reading order (identifiers included); throws when the volume
// cannot be mounted or read.
std::vector<DatabaseLiteral> ReadVolume(std::u16string_view path);

}  // namespace uvo::test
