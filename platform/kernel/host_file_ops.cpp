/*
 * Holds the table of host calls that the file layer goes through and lets it be replaced while the
 * program runs. Thin wrappers fill realOps, and CurrentHostFileOps follows an atomic pointer that
 * SetHostFileOps moves between that table and copies of the ones passed in.
 */
#include "platform/kernel/host_file_ops.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace ce::host {
namespace {

ssize_t RealWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int RealFsync(int fd) { return ::fsync(fd); }
int RealRename(const char* from, const char* to) { return std::rename(from, to); }
ssize_t RealRead(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t RealGetXattr(const char* path, const char* name, void* value, std::size_t size) {
  return ::lgetxattr(path, name, value, size);
}
int RealSetXattr(const char* path, const char* name, const void* value, std::size_t size, int flags) {
  return ::lsetxattr(path, name, value, size, flags);
}
int RealRemoveXattr(const char* path, const char* name) { return ::lremovexattr(path, name); }
ssize_t RealFGetXattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int RealFSetXattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

// Filled by position, so the order must follow the members of HostFileOps. Rename and removexattr
// have the same type, and swapping those two would still compile.
const HostFileOps realOps = {RealWrite,    RealFsync,       RealRename,       RealRead,     RealGetXattr,
                             RealSetXattr, RealRemoveXattr, RealFGetXattr, RealFSetXattr};
// Swapped by tests only, read on every write: an atomic pointer keeps readers on
// other threads from seeing a half-copied table. Installs alternate between two
// slots, so the one in force is never the one being overwritten.
std::atomic<const HostFileOps*> current{&realOps};
HostFileOps installed[2];
int nextSlot = 0;

}  // namespace

const HostFileOps& RealHostFileOps() { return realOps; }
const HostFileOps& CurrentHostFileOps() { return *current.load(); }

void SetHostFileOps(const HostFileOps& ops) {
  // A table equal to the real one takes no slot. Each member has to be compared here: one left out
  // could be replaced without the new table being installed.
  if (ops.write == realOps.write && ops.fsync == realOps.fsync && ops.rename == realOps.rename &&
      ops.read == realOps.read && ops.getxattr == realOps.getxattr && ops.setxattr == realOps.setxattr &&
      ops.removexattr == realOps.removexattr && ops.fgetxattr == realOps.fgetxattr &&
      ops.fsetxattr == realOps.fsetxattr) {
    current.store(&realOps);
    return;
  }
  // The copy is finished before the pointer moves to it. With slot 0 in force, the next table goes
  // to slot 1 and the one after overwrites slot 0, so a reference from CurrentHostFileOps should
  // not be kept across installs. nextSlot is a plain int, so installs must not overlap.
  installed[nextSlot] = ops;
  current.store(&installed[nextSlot]);
  nextSlot ^= 1;
}

}  // namespace ce::host
