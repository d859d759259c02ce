// The host's file system as a ZipFileSystem, for uvo-device reading and
// extracting backup executables on the host without a device. Paths are host
// paths in UTF-16; \ and / both separate components. The system itself never
// uses this table.
#pragma once

#include "archive/zip_files.h"

namespace uvo {

const ZipFileSystem& HostZipFiles();

}  // namespace uvo
