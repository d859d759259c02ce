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

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/objectstore/object_store.h"

namespace uvo {

// The property tags whose values are record identifiers: one identifier each,
// or (the blobs) six little-endian 32-bit identifiers in 24 bytes.
inline constexpr std::uint32_t kTagRecordIdentifier = 0x80010013;
inline constexpr std::uint32_t kIdentifierTags[] = {0x001A0013, 0x0E090013, 0x80010013, 0x80050013,
                                                    0x80060013, 0x80110013, 0x81000013};
inline constexpr std::uint32_t kIdentifierBlobTags[] = {0x80060041, 0x82020041, 0x850F0041};

// Whether properties of tag hold record identifiers.
inline bool HoldsIdentifiers(std::uint32_t tag) {
  return std::ranges::find(kIdentifierTags, tag) != std::end(kIdentifierTags) ||
         std::ranges::find(kIdentifierBlobTags, tag) != std::end(kIdentifierBlobTags);
}

// Calls visit(id) for every record identifier prop holds: the value of an
// identifier tag, each word of a blob of six (a blob of another size is not
// understood and holds none). Given a property that may change, visit takes
// the identifier by reference, and what it leaves there is stored back.
template <class Prop, class Visit>
void ForEachIdentifier(Prop& prop, Visit visit) {
  if (std::ranges::find(kIdentifierTags, prop.propid) != std::end(kIdentifierTags)) {
    if (auto* value = std::get_if<std::uint32_t>(&prop.val)) visit(*value);
    return;
  }
  if (std::ranges::find(kIdentifierBlobTags, prop.propid) == std::end(kIdentifierBlobTags)) return;
  auto* bytes = std::get_if<std::vector<std::uint8_t>>(&prop.val);
  if (bytes == nullptr || bytes->size() != 24) return;
  for (std::size_t at = 0; at < 24; at += 4) {
    auto* word = bytes->data() + at;
    std::uint32_t value = word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
    visit(value);
    if constexpr (!std::is_const_v<Prop>) {
      for (int i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
}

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
