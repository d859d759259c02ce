/*
 * Checks an archive as a whole, then walks its entries by index and writes each below the base
 * folder. A refusal comes before the reader is opened, while a failure inside the loop costs just
 * that entry and turns the result to 0.
 */
#include "archive/archive_extraction.h"

#include <cstdint>

#include "archive/archive_check.h"
#include "archive/progress_controls.h"
#include "archive/zip_reader.h"
#include "platform/kernel/device_paths.h"

namespace uvo {

int ExtractArchive(std::u16string_view archivePath, std::u16string_view baseFolder, bool withProgress,
                   const ArchiveCheck* checked, std::vector<std::u16string>* notWritten) {
  // Nothing is written from an archive damaged as a whole or too large for the volume.
  if (!checked) {
    // Headers are enough here: damage in an entry's data shows when that entry is extracted.
    const ArchiveCheck check = CheckArchive(archivePath, ArchiveCheckDepth::Headers);
    if (!check.ArchiveSound() || !HasRoomFor(RoomNeeded(check, baseFolder), baseFolder)) return 0;
  } else if (!checked->ArchiveSound()) {
    return 0;
  }
  ZipReaderPtr reader = OpenZipArchive(archivePath);
  ZipSetBaseFolder(reader.get(), baseFolder);
  // Entries are unpacked on a second thread while this one writes the files.
  ZipReadAhead(reader.get(), false);
  ZipEntryInfo info;
  // With index -1 the call describes the archive, and info.index is taken as the number of
  // entries.
  ZipGetEntryInfo(reader.get(), -1, info);
  const int count = info.index;
  int result = reader ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    const bool known = ZipGetEntryInfo(reader.get(), i, info) == 1;
    if (!known || ZipExtractEntry(reader.get(), i, info.name) != kEntryDone) {
      result = 0;
      if (notWritten) {
        notWritten->push_back(known ? ZipTargetPath(reader.get(), info.name) + u" (" +
                                          ce::FromUtf8(ZipLastFailure(reader.get())) + u")"
                                    : u"entry " + ce::FromUtf8(std::to_string(i + 1)) + u" (unreadable)");
      }
    }
    if (withProgress) {
      // The product is formed in 64 bits so that a large entry count cannot overflow it. As i
      // stays below count, the bar ends at 89 at most.
      ProgressPercent = static_cast<int>(static_cast<std::int64_t>(i) * 87 / count);
      ShowProgress(ProgressPercent + 3, ProgressPercent + 3);
    }
  }
  CloseZipReader(reader);
  return result;
}

}  // namespace uvo
