#include "platform/kernel/image_upgrade.h"

#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/kernel/file_objects.h"
#include "platform/kernel/host_file_ops.h"

namespace ce::host {
namespace fs = std::filesystem;
namespace {

// Format 1's extended attributes: the attributes and the creation ticks (host
// time) as decimal text.
constexpr const char* kFormat1Keys[] = {"user.ce.attributes", "user.ce.ctime"};

bool Fail(std::string* error, const fs::path& path, const char* what) {
  *error = "cannot bring " + path.string() + " to image format 2: " + what + ": " + std::strerror(errno);
  return false;
}

// One object: its record from the format 1 values, written whole before they
// are removed. A value format 1 could not read (damaged, too long) read as
// none, and is none in the record.
bool UpgradeObject(const fs::path& path, std::string* error) {
  const HostFileOps& ops = CurrentHostFileOps();
  std::optional<std::uint64_t> values[2];
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    char text[32];
    const ssize_t n = ops.getxattr(path.c_str(), kFormat1Keys[i], text, sizeof text);
    if (n < 0 && errno == ENODATA) continue;
    if (n < 0 && errno != ERANGE) return Fail(error, path, "reading its attributes");
    any = true;
    std::uint64_t number = 0;
    if (n <= 0) continue;
    const auto [end, failure] = std::from_chars(text, text + n, number);
    if (failure == std::errc() && end == text + n) values[i] = number;
  }
  if (!any) return true;
  ObjectRecord record;
  if (values[0]) record.attributes = static_cast<std::uint32_t>(*values[0]);
  record.creationTicks = values[1];
  // A record there already was written whole from all the old values by an
  // upgrade cut short while it removed them: it stays.
  const std::string bytes = EncodeObjectRecord(record);
  if (ops.setxattr(path.c_str(), kObjectRecordKey, bytes.data(), bytes.size(), XATTR_CREATE) != 0 &&
      errno != EEXIST) {
    return Fail(error, path, "writing its record");
  }
  for (const char* key : kFormat1Keys) {
    if (ops.removexattr(path.c_str(), key) != 0 && errno != ENODATA) return Fail(error, path, "removing an attribute");
  }
  return true;
}

}  // namespace

bool UpgradeObjectRecords(const fs::path& root, std::string* error) {
  for (const char* area : {"fs", "rom", "cards"}) {
    const fs::path top = root / area;
    if (!UpgradeObject(top, error)) return false;
    std::error_code ec;
    fs::recursive_directory_iterator it(top, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Links are never device objects (and keep no user attributes).
      std::error_code statusError;
      const fs::file_type type = it->symlink_status(statusError).type();
      if (type != fs::file_type::regular && type != fs::file_type::directory) continue;
      if (!UpgradeObject(it->path(), error)) return false;
    }
    if (ec) {
      errno = ec.value();
      return Fail(error, top, "listing it");
    }
  }
  return true;
}

}  // namespace ce::host
