/*
 * Defines the program-wide variables once, with no mode, path or category chosen yet.
 */
#include "shared/program_state.h"

namespace uvo {

ce::ModuleHandle ProgramInstance;
std::u16string ProgramPath;
std::u16string ScheduleProfilePath;
std::int32_t BackupMode = 0;
std::u16string TargetFolder;
std::u16string BackupFileName;
CategorySelection Categories;

}  // namespace uvo
