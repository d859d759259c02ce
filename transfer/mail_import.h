// Putting a backed-up mail store (a volume written by ExportMailStore) back
// into the live store \cemail.vol. Records get new identifiers there, while
// records refer to one another, and the message files are named, by the
// identifiers of the store the backup was made from. So the import works in
// passes: copy every backup database into the live store, noting each
// record's pair (old, new) in the identifier table and its new identifier by
// database and position in the mapping file \mailbackup.ini; rewrite the
// identifier-bearing properties of every live record through the pairs; rename
// the message files. Every step costs the same per record however large the
// store is.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/objectstore/object_store.h"

namespace uvo {

// The property tags whose values are record identifiers: one identifier each,
// or (the blobs) six little-endian 32-bit identifiers in 24 bytes.
inline constexpr std::uint32_t kTagRecordIdentifier = 0x80010013;
inline constexpr std::uint32_t kIdentifierTags[] = {0x001A0013, 0x0E090013, 0x80010013, 0x80050013,
                                                    0x80060013, 0x80110013, 0x81000013};
inline constexpr std::uint32_t kIdentifierBlobTags[] = {0x80060041, 0x82020041, 0x850F0041};

// Imports the backup volume into \cemail.vol: each backup database replaces
// the records of the live database of its name (created when missing), then
// references are rewritten and the message files renamed; the identifier table
// (CreateIdTable) must exist. Returns 1 when every record of the backup was
// copied with its pair recorded, every reference rewritten and both volumes
// flushed and unmounted, and deletes \mailbackup.ini. Returns 0 otherwise,
// leaving the mapping file: when the backup's databases cannot be listed
// (nothing changed), when an information record cannot be queried (databases
// done so far stay imported, no reference is rewritten), and when any step
// failed (the passes still run). Both volumes are unmounted either way. Shows "Mount is failed", "delete  failed",
// "write  failed", "Flush is failed" and "Failed unmounting the database.".
int ImportMailStore(std::u16string_view backupPath);

// Copies the records of SourceDatabase (the backup database named
// databaseName) as new records into TargetDatabase. For each record written:
// the pair of its 0x80010013 value and its new identifier goes into the
// identifier table, and its new identifier into the mapping under its
// position. A failed write shows "write  failed" and ends the copy. True when
// every record was copied and its pair recorded.
bool ImportRecords(std::u16string_view databaseName);

// Rewrites the identifier-bearing properties of every record of every database
// of the live volume that the mapping names by position. Positions without an
// entry, and entries naming no record, are skipped. 1 when every database was
// visited and every rewritten record written back, 0 when the listing, an
// information record or a write-back fails.
int RewriteReferences(const ce::CEGUID& live);

}  // namespace uvo
