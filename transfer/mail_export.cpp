/*
 * Exports the mail store by cloning its volume into targetPath.
 */
#include "transfer/mail_export.h"

#include "transfer/volume_clone.h"

namespace uvo {

int ExportMailStore(std::u16string_view targetPath) { return CopyVolumeToNewFile(kMailStorePath, targetPath, true); }

}  // namespace uvo
