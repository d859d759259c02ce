// Host-only: device paths resolved onto the attached device image, for the platform and
// host tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/device_paths.h"

namespace ce::host {

enum class PathArea { Ram, Rom, Card, Root };

struct ResolvedPath {
  std::u16string devicePath;        // normalised: \A\B, case as found on the device when it exists
  std::filesystem::path hostPath;   // where the object is, or would be created
  PathArea area = PathArea::Ram;
  bool exists = false;
  std::u16string cardName;          // for PathArea::Card: the card folder's name
  bool folderExists = false;        // the folder that holds the object exists
  bool cardFolder = false;          // the path names a storage card's own folder
  bool isFolder = false;            // the object exists and is a folder (the root and card folders too)
  std::filesystem::path writePath;  // where a RAM or card object at this path is or would be created
  std::filesystem::path romHostPath;  // the ROM object at this path, empty when there is none
};

// Resolves a device path on the attached device. A name without a folder
// resolves in the root folder. Refused (nullopt, last error set): longer than
// 260 code units (206), empty or holding forbidden characters or "." / ".."
// components (123), a host link or special file (5: a link could lead outside the
// image, a FIFO would block). For an
// existing object the case found on the device wins. A path to nothing resolves
// with exists = false and last error 2; when its folder does not exist either,
// with folderExists = false and last error 3. With applyEvents false, the host
// is not asked again for changes it told of: for the second path of one call,
// resolved right after the first.
std::optional<ResolvedPath> ResolveDevicePath(std::u16string_view path, bool applyEvents = true);

// This process has just made a plain file at hostPath exclusively (O_EXCL), so
// that lookups take it for a file without looking at it again.
void NoteFileMade(const std::filesystem::path& hostPath);

// A count that moves whenever any process changes a file of the attached
// device's state folder (its state database among them), so that what was
// read from there can be kept until it moves: it counts the changes the host
// had told of at the last resolution of a path. nullopt when the host cannot
// tell of changes.
std::optional<std::uint64_t> StateFileChanges();

// Whether name can be one component of a device path: not empty, not "." or
// "..", no control characters and none of < > : " / \ | * ?.
bool IsValidDeviceName(std::u16string_view name);

// Strict UTF-8 decoding for texts read from the host (device.ini): false on any
// malformed sequence.
bool DecodeUtf8(std::string_view text, std::u16string* out);

// The case-folded form of a device path, the key under which it is compared
// and stored (\A\b and \a\B give the same key). A bare name gets its root.
std::u16string DevicePathKey(std::u16string_view path);

// The device path of a host file inside the attached image (fs/, rom/ or
// cards/), or nullopt when it is outside the image.
std::optional<std::u16string> DevicePathOfHostFile(const std::filesystem::path& hostPath);

}  // namespace ce::host
