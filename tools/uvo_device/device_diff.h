// Comparing what two devices hold, or a device and what a backup executable
// would bring back, by category: files (added, removed, changed content,
// attributes), each database volume (databases and their records by content,
// where the properties that hold record identifiers compare equal when they
// point to equal records, so a mail store restored under new identifiers is no
// difference), and the registry (keys and values). States are read into
// memory first, so the comparison itself is a pure function.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectstore/object_store.h"
#include "platform/registry/registry_file.h"

namespace uvotool {

struct FileState {
  std::u16string path;  // as the device spells it
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t digest = 0;  // of the content; 0 for folders
  bool ram = true;           // in the RAM file system (not a ROM file, not on a storage card)
};

struct RecordState {
  ce::CEOID oid = 0;
  std::vector<ce::CEPROPVAL> props;
};

struct DatabaseState {
  ce::CEDBASEINFOEX info;
  std::vector<RecordState> records;
};

struct VolumeState {
  std::u16string path;
  std::vector<DatabaseState> databases;
  // Filled database by database by a restore: databases of the other side
  // that it lacks are left as they are, and so not compared.
  bool partial = false;
  bool ram = true;
};

struct DeviceState {
  std::map<std::u16string, FileState> files;      // by case-folded device path; volume files are not here
  std::map<std::u16string, VolumeState> volumes;  // by case-folded device path
  std::optional<ce::host::RegistryImage> registry;  // nothing: not carried (a backup without registry)
  // What a backup covers: nothing for a device (all of it); for a backup, the
  // device's RAM files and volumes below these folders ("\\": all of them).
  std::optional<std::vector<std::u16string>> scope;
};

struct CategoryDiff {
  std::string name;     // "files", "volume \cemail.vol", "registry"
  std::string summary;  // "equal", or counts
  std::vector<std::string> details;
  bool equal = true;
};

// The categories in order: files, each volume by path, registry.
std::vector<CategoryDiff> CompareStates(const DeviceState& a, const DeviceState& b);

// One line per category, each followed by its details when verbose.
std::string FormatDiff(const std::vector<CategoryDiff>& diff, bool verbose);

// The case-folded form of a device path, the key of the state's maps.
std::u16string PathKey(std::u16string_view path);

// Reads a volume file (read-only, without mounting it); false with a reason.
bool ReadVolumeFile(const std::filesystem::path& host, VolumeState* volume, std::string* error);

// The attached device's registry: the four roots, each key parents first.
ce::host::RegistryImage ReadDeviceRegistry();

// Calls onRead with the size of every file and volume as it is read into a
// state, for a progress line; nothing is called by default.
void SetReadProgress(std::function<void(std::uint64_t bytes)> onRead);

// Reads the attached device: every file and folder, volumes, the registry.
bool ReadDeviceState(DeviceState* state, std::string* error);

// Reads what a restore of the backup executable at host path would put on a
// device, unpacking its archive below work (a host folder). False with a reason
// for a file that is no backup or an archive that cannot be read whole.
bool ReadBackupState(const std::filesystem::path& backup, const std::filesystem::path& work, DeviceState* state,
                     std::string* error);

}  // namespace uvotool
