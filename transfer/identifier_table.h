// The restore's identifier table: one pair (old identifier, new identifier) for
// every mail store record imported. The pairs are written as records of the
// database "IDTable" in the temporary volume \Windows\UVOTemp.vol while the
// records are copied, then loaded into the in-memory IdentifierMap that the
// reference rewriting and the message file renaming consult. The table handle
// and the map are module-wide: one import at a time.
#pragma once

#include <string_view>

#include "platform/objectstore/object_store.h"

namespace uvo {

inline constexpr std::u16string_view kIdTableVolumePath = u"\\Windows\\UVOTemp.vol";
// The volume's rollback journal: left behind when the reset comes while the
// table is mounted, a plain file until the volume goes.
inline constexpr std::u16string_view kIdTableJournalPath = u"\\Windows\\UVOTemp.vol-journal";
inline constexpr std::u16string_view kIdTableName = u"IDTable";
inline constexpr std::uint32_t kTagOldIdentifier = 0x00650013;
inline constexpr std::uint32_t kTagNewIdentifier = 0x00660013;

// Creates \Windows\UVOTemp.vol anew with the empty database "IDTable" and keeps
// it open for RecordIdentifierPair. Failures show "Mount Temp is failed",
// "Create CEOID Database is failed" or "Open IDTable is failed" in plain boxes
// captioned "error" and go on. The volume stays mounted for the rest of the run.
void CreateIdTable();

// Writes the pair as a new record of the table; false when it could not be
// written (no table, or the map already loaded).
bool RecordIdentifierPair(ce::CEOID oldId, ce::CEOID newId);

// Loads every pair of the table, in the order it yields them (by old
// identifier), into IdentifierMap and closes the table: a later import writes
// no pairs and loads an empty map.
void LoadIdentifierMap();

// Whether IdentifierMap pairs oldId; the first pair loaded wins. *newId is set
// only when found.
bool LookUpNewIdentifier(ce::CEOID oldId, ce::CEOID* newId);

// Frees IdentifierMap.
void ReleaseIdentifierMap();

}  // namespace uvo
