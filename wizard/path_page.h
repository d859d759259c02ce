// The file page's rules for the backup file's name and place.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace uvo {

// "BackUp" + year + "_" + month + "_" + day + ".exe", numbers without leading
// zeros: BackUp2007_1_3.exe on 3 January 2007.
std::u16string DefaultBackupFileName(const ce::SystemTime& date);

// The name as typed when its fourth character from the end is "." (a
// three-letter suffix: Backup.zip, backup.txt), otherwise the name + ".exe".
std::u16string BackupFileNameFor(std::u16string_view typed);

// Whether folder + "\" + fileName fits a device path (259 characters at most).
// The name and location alone then fit too.
bool FitsDevicePath(std::u16string_view folder, std::u16string_view fileName);

inline constexpr char16_t kPathTooLongText[] =
    u"The backup file's location and name are too long: together they may hold at most 259 characters. "
    u"Please choose a shorter name or location.";

}  // namespace uvo
