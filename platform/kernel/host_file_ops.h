// The seam between the kernel's file layer and the host: every read, write, sync,
// rename and extended attribute of a device file goes through this table, so a test can make the Nth
// one fail (a full storage card, a pulled card, a failing medium) on a real device image. A test
// double wraps the real calls it does not fail.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ce::host {

struct HostFileOps {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  // Extended attributes of the host object at path (links themselves, not their targets).
  ssize_t (*getxattr)(const char* path, const char* name, void* value, std::size_t size);
  int (*setxattr)(const char* path, const char* name, const void* value, std::size_t size, int flags);
  int (*removexattr)(const char* path, const char* name);
  // The same through an open descriptor of the object.
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
};

// The real host calls.
const HostFileOps& RealHostFileOps();
// The table in force; tests swap it and must restore it (ScopedHostFileOps).
const HostFileOps& CurrentHostFileOps();
void SetHostFileOps(const HostFileOps& ops);

class ScopedHostFileOps {
 public:
  explicit ScopedHostFileOps(const HostFileOps& ops) : saved_(CurrentHostFileOps()) { SetHostFileOps(ops); }
  ~ScopedHostFileOps() { SetHostFileOps(saved_); }
  ScopedHostFileOps(const ScopedHostFileOps&) = delete;
  ScopedHostFileOps& operator=(const ScopedHostFileOps&) = delete;

 private:
  HostFileOps saved_;
};

}  // namespace ce::host
