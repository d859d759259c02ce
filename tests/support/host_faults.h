// Failing host calls under the device's file layer, for tests of what the system
// does when a medium fails: while a FailingHostCalls is in scope, the first
// allowedCalls host calls of its kind go through and every later one fails —
// reads with EIO (a failing medium), writes with ENOSPC (a card that has filled
// up), syncs with EIO (a medium that cannot make the data durable).
#pragma once

#include "platform/kernel/host_file_ops.h"

namespace uvo::test {

enum class HostCall { Read, Write, Sync };

class FailingHostCalls {
 public:
  FailingHostCalls(HostCall call, int allowedCalls);
  ~FailingHostCalls();
  FailingHostCalls(const FailingHostCalls&) = delete;
  FailingHostCalls& operator=(const FailingHostCalls&) = delete;

 private:
  ce::host::ScopedHostFileOps ops_;
};

}  // namespace uvo::test
