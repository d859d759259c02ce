// The program-wide state of one run: what start-up, the wizard, the schedule
// pages and the engines hand each other. Paths are device paths of at most
// kMaxPath code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/resources.h"

namespace uvo {

inline constexpr std::size_t kMaxPath = 260;

// BackupMode values.
inline constexpr std::int32_t kFullBackup = 1;
inline constexpr std::int32_t kCustomBackup = 2;
inline constexpr std::int32_t kScheduledBackup = 3;

// The categories of a custom backup; a flag counts as set only when it holds 1.
struct CategorySelection {
  std::int32_t pimData = 0;
  std::int32_t emails = 0;
  std::int32_t registry = 0;
  std::int32_t myDocuments = 0;
};

extern ce::ModuleHandle ProgramInstance;    // the program's module, kept by start-up
extern std::u16string ProgramPath;          // the running program's own file
extern std::u16string ScheduleProfilePath;  // the program's folder + "\Schedulelog.ini"
extern std::int32_t BackupMode;             // 0 until start-up or the wizard sets it
extern std::u16string TargetFolder;         // folder that receives the backup executable
extern std::u16string BackupFileName;       // the backup executable's name, with ".exe"
extern CategorySelection Categories;        // the wizard's choices for a custom backup

}  // namespace uvo
