// The folder archiver: packs a device folder tree into a ZIP archive, with the
// entry names, order, omissions and progress the backup relies on.
//
// Entries are named by their path relative to the parent of the archived root
// (packing \My Documents gives My Documents/, My Documents/a.doc, ...; packing
// the root \ gives the top-level names themselves), depth first in the order of
// the folder listing, each folder's entry directly before its contents. The main
// walk leaves out storage cards (folders whose object identifier is in
// StorageCardIds), ROM files (attribute bits 0x3040) and the files its caller
// names; files that cannot be read add nothing. After each entry it moves the
// progress bar from 8 to 92 and the percent label from 6% to 90%
// (progress_controls.h). A stop request
// (zip_writer.h) ends the walks and the count before their next entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/zip_writer.h"

namespace uvo {

// Object identifiers of up to four storage cards; 0 where no card.
extern std::array<std::uint32_t, 4> StorageCardIds;
// Progress of the main walk: entries counted before it, entries handled so far.
extern std::int32_t EntryTotal;
extern std::int32_t EntriesDone;
// The archive being written, or empty. Whoever closes it empties it.
extern ZipWriterPtr OpenArchive;

inline constexpr std::uint32_t kRomAttributes = 0x3040;

// Empties StorageCardIds, then fills it with the identifiers of the first four cards.
void ListStorageCards();

// A path ending in ".zip" under which nothing exists: for a folder the folder's
// path + ".zip", otherwise the path without its last dot and what follows it,
// + ".zip"; when taken, base(1).zip, base(2).zip and so on.
std::u16string FreeArchiveName(std::u16string_view path);

// Adds to counter the folders and non-ROM files below folder (storage cards included).
void CountEntries(std::u16string_view folder, std::int32_t& counter);

// Adds root to archive: a folder as its own folder entry (none for the root \)
// followed by the main walk below it; a file as one entry under its own name.
// The main walk also leaves out the files whose paths leaveOut lists, compared
// without regard to letter case.
void ArchiveFolder(std::u16string_view root, ZipWriter* archive, std::span<const std::u16string_view> leaveOut = {});

// Packs \Windows\Messaging into "MessageBackup.zip" in destination (an earlier
// file of that name stays), through a temporary archive destination + ".zip"
// held in OpenArchive meanwhile.
void ArchiveMessaging(std::u16string_view destination);

// The path up to and including its last backslash (empty without one).
std::u16string ParentPrefix(std::u16string_view path);

// fullPath without its first prefix.size() characters.
std::u16string RelativeEntryName(std::u16string_view fullPath, std::u16string_view prefix);

}  // namespace uvo
