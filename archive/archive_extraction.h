// Archive extraction: writes every entry of a ZIP archive (a backup executable
// read in place, or a plain archive) into the device below a base folder, in the
// archive's order, with or without progress on the restore dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uvo {

struct ArchiveCheck;

// Extracts the archive at archivePath below baseFolder. With progress, after
// entry i of n it sets ProgressPercent = i * 87 / n, the bar to
// ProgressPercent + 3 and the percent label to the same number followed by "%".
// An entry that cannot be extracted is skipped and the next one goes on.
// Nothing at all is written when the archive is damaged as a whole (see
// archive_check.h) or its declared sizes together exceed the free space below
// baseFolder. 1 when every entry was extracted; 0 when the archive could not be
// opened or was refused, or an entry was skipped or damaged (callers may ignore it).
// A caller that has just checked the same unchanging file whole, and the room
// for it, passes that check as checked, and the extraction does not check again.
// With notWritten, each entry that was not written is added to it as its device
// path and why, e.g. "\My Documents\a.doc (refused: a folder has its name)".
int ExtractArchive(std::u16string_view archivePath, std::u16string_view baseFolder, bool withProgress,
                   const ArchiveCheck* checked = nullptr, std::vector<std::u16string>* notWritten = nullptr);

}  // namespace uvo
