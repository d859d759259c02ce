/*
 * Replaces one kind of host file call with a wrapper that fails after a set number of calls. Arm
 * sets the counter and returns the real table with one entry exchanged, and the wrapper asks
 * TakeFailure before passing a call on. The counters are shared by the whole process, and each
 * FailingHostCalls resets all three when it ends.
 */
#include "tests/support/host_faults.h"

#include <atomic>
#include <cerrno>

namespace uvo::test {
namespace {

// Calls still allowed before the failures start; -1 when none is armed.
std::atomic<int> readsLeft{-1};
std::atomic<int> writesLeft{-1};
std::atomic<int> syncsLeft{-1};

bool TakeFailure(std::atomic<int>& left, int error) {
  // With 1 allowed, the first call takes the counter from 1 to 0 and passes. The second finds 0
  // and fails, and the counter is put back from -1 to 0, since a negative value would mean
  // disarmed.
  if (left.load() < 0 || left.fetch_sub(1) > 0) return false;
  left = 0;
  errno = error;
  return true;
}

ssize_t Read(int fd, void* data, std::size_t size) {
  return TakeFailure(readsLeft, EIO) ? -1 : ce::host::RealHostFileOps().read(fd, data, size);
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  return TakeFailure(writesLeft, ENOSPC) ? -1 : ce::host::RealHostFileOps().write(fd, data, size);
}

int Sync(int fd) { return TakeFailure(syncsLeft, EIO) ? -1 : ce::host::RealHostFileOps().fsync(fd); }

ce::host::HostFileOps Arm(HostCall call, int allowedCalls) {
  ce::host::HostFileOps ops = ce::host::RealHostFileOps();
  if (call == HostCall::Read) {
    readsLeft = allowedCalls;
    ops.read = Read;
  } else if (call == HostCall::Write) {
    writesLeft = allowedCalls;
    ops.write = Write;
  } else {
    syncsLeft = allowedCalls;
    ops.fsync = Sync;
  }
  return ops;
}

}  // namespace

FailingHostCalls::FailingHostCalls(HostCall call, int allowedCalls) : ops_(Arm(call, allowedCalls)) {}

FailingHostCalls::~FailingHostCalls() {
  readsLeft = -1;
  writesLeft = -1;
  syncsLeft = -1;
}

}  // namespace uvo::test
