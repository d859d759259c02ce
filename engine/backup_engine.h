// The backup progress dialog ("IDD_PROCESS"): gathers the pieces, zips them on a worker thread and writes the backup executable.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace uvo {

std::intptr_t BackupProgressProc(ce::WindowHandle page, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam);

}  // namespace uvo
