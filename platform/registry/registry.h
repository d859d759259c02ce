// The device's registry: keys and values under the four root keys, kept in the
// device's state database (every change is committed at once), with the hive
// mechanism (save the system hive, replace it at the next soft reset, flush a
// key) and the older whole-registry save and restore. Both write the registry
// file of registry_file.h. Calls return a result code (0 on success) and, on
// failure, also set the last error to it; the whole-registry calls return
// true/false and set the last error.
//
// The system hive is the classes root and the local machine. device.ini says
// whether the device has hives; without them RegSaveKey and RegReplaceKey fail
// with 50.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace ce {

using HKEY = Handle<struct RegistryKeyTag>;

inline constexpr HKEY HKEY_CLASSES_ROOT{0x80000000};
inline constexpr HKEY HKEY_CURRENT_USER{0x80000001};
inline constexpr HKEY HKEY_LOCAL_MACHINE{0x80000002};
inline constexpr HKEY HKEY_USERS{0x80000003};

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

inline constexpr std::int32_t ERROR_KEY_DELETED = 1018;
inline constexpr std::int32_t ERROR_NO_MORE_REGISTRY_ITEMS = 259;

// Opens or creates the key subKey (components separated by '\', letter case
// ignored) below key. *disposition (may be null) tells which.
std::int32_t RegCreateKeyEx(HKEY key, std::u16string_view subKey, HKEY* result, std::uint32_t* disposition);
// Opens an existing key (2 when missing). An empty subKey opens key itself again.
std::int32_t RegOpenKeyEx(HKEY key, std::u16string_view subKey, HKEY* result);
std::int32_t RegCloseKey(HKEY key);
// Deletes subKey with everything below it (a root key cannot be deleted: 5).
std::int32_t RegDeleteKey(HKEY key, std::u16string_view subKey);

std::int32_t RegSetValueEx(HKEY key, std::u16string_view name, std::uint32_t type, std::span<const std::uint8_t> data);
// type and data may be null. 2 when the value is missing.
std::int32_t RegQueryValueEx(HKEY key, std::u16string_view name, std::uint32_t* type, std::vector<std::uint8_t>* data);
std::int32_t RegDeleteValue(HKEY key, std::u16string_view name);

// Subkeys in order of their names (case folded), values in the order they were
// first set; 259 past the last.
std::int32_t RegEnumKeyEx(HKEY key, std::uint32_t index, std::u16string* name);
std::int32_t RegEnumValue(HKEY key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                          std::vector<std::uint8_t>* data);

// Writes the key's changes out (they already are: the flush is recorded in the
// device's flush log, which tests and uvo-device read).
std::int32_t RegFlushKey(HKEY key);

// Saves the system hive to a file; key must be the classes root or the local
// machine (87 otherwise), security must be null.
std::int32_t RegSaveKey(HKEY key, std::u16string_view file, const void* security);
// Schedules the system hive's replacement by the registry file newFile, done at
// the next soft reset. The file is checked now: a damaged one is refused (13)
// and nothing changes. subKey and oldFile must be empty (87).
std::int32_t RegReplaceKey(HKEY key, std::u16string_view subKey, std::u16string_view newFile,
                           std::u16string_view oldFile);

// The older mechanism: the whole registry (all four roots) to a file, and
// every root that a registry file holds back from it at once. A damaged file
// is refused (13) and the registry is left as it was.
bool RegCopyFile(std::u16string_view file);
bool RegRestoreFile(std::u16string_view file);

// A device text as a REG_SZ value's data: UTF-16LE with its terminator.
std::vector<std::uint8_t> RegStringData(std::u16string_view text);

}  // namespace ce
