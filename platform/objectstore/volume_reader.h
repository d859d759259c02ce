// Reading a volume file on the host, without mounting it: for uvo-device (dump,
// diff, export) and tests, on a device's volumes or on the pieces of a backup
// unpacked on the host. The file is opened read-only and checked as a mount
// checks it; nothing is ever written to it, and the device's identifier counter
// does not move. Reads step through records one at a time in reading order, as
// the object store's own reads do, so a volume of any size is read in little
// memory. Failures are reported the platform's way: false, and the last error a
// mount or a read would set.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/objectstore/object_store.h"

namespace ce::host {

// Whether the host file looks like a volume (SQLite's header with the volume's
// application id); a damaged one still looks like one until it is opened.
bool IsVolumeFile(const std::filesystem::path& host);

struct VolumeDatabase {
  CEOID oid = 0;
  CEDBASEINFOEX info;  // as GetDatabaseInfo gives it, record count and size included
};

class VolumeReader {
 public:
  VolumeReader();
  ~VolumeReader();
  VolumeReader(const VolumeReader&) = delete;
  VolumeReader& operator=(const VolumeReader&) = delete;

  // Opens the host file; false with last error 2 when it is missing, 5 when it
  // cannot be opened, 11 when it is no volume or a damaged one, 32 while
  // another program writes it.
  bool Open(const std::filesystem::path& host);
  // Opens the volume at a device path of the attached device, with the errors
  // MountVolume gives for that path.
  bool OpenDevicePath(std::u16string_view path);

  // The volume's databases in the order of their identifiers, as
  // FindFirstDatabase lists them; false when they cannot be read.
  bool Databases(std::vector<VolumeDatabase>* databases);
  // The database of that name, letter case ignored; nullopt with last error 2
  // when there is none.
  std::optional<VolumeDatabase> FindDatabase(std::u16string_view name);

  // Calls visit(oid, props) for every record of the database in reading order
  // until visit returns false. False when a record is damaged (13) or the file
  // cannot be read; the records visited before stay visited.
  bool ReadRecords(CEOID database, const std::function<bool(CEOID oid, std::vector<CEPROPVAL>& props)>& visit);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace ce::host
