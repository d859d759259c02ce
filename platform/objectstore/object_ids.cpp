#include "platform/objectstore/object_ids.h"

#include <algorithm>
#include <mutex>

#include "platform/kernel/device_image.h"
#include "platform/kernel/sql_statement.h"

namespace ce::host {
namespace {

constexpr std::uint64_t kFirstId = 0x10000;  // low values are left to well-known identifiers
constexpr std::uint64_t kLimit = 0x100000000;
constexpr std::uint64_t kMinBlock = 64;
constexpr std::uint64_t kMaxBlock = 65536;

const bool kSchema = [] {
  RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS object_ids(id INTEGER PRIMARY KEY CHECK (id = 0), next INTEGER NOT NULL);"
      "INSERT OR IGNORE INTO object_ids(id, next) VALUES (0, 65536);");
  return true;
}();

// This process's reserved block [next, end), the device it belongs to, and the
// size of the next block.
struct Block {
  std::mutex mutex;
  std::uint64_t next = 0;
  std::uint64_t end = 0;
  std::uint64_t size = kMinBlock;
  std::string device;
};

Block& TheBlock() {
  static Block block;
  return block;
}

// Raises the stored counter to at least floor and, when take > 0, reserves take
// identifiers from it; gives the first reserved one, 0 on failure.
std::uint64_t UpdateCounter(std::uint64_t floor, std::uint64_t take) {
  std::uint64_t first = 0;
  const bool ok = WithStateDatabase([&](sqlite3* db) {
    std::uint64_t next = kFirstId;
    {
      SqlStatement read(db, "SELECT next FROM object_ids WHERE id = 0");
      if (!read.Ok()) return false;
      if (read.Step()) next = static_cast<std::uint64_t>(read.Int(0));
    }
    next = std::max({next, floor, kFirstId});
    if (take > 0 && next + take > kLimit) return false;
    first = next;
    return SqlStatement(db, "INSERT OR REPLACE INTO object_ids(id, next) VALUES (0, ?)")
        .Bind(1, static_cast<std::int64_t>(next + take))
        .Run();
  });
  return ok ? first : 0;
}

// A block reserved on another device image is no use on this one.
void ForgetOtherDevice(Block& block) {
  const std::string device = DeviceRoot().string();
  if (block.device != device) {
    block.device = device;
    block.next = block.end = 0;
    block.size = kMinBlock;
  }
}

}  // namespace

std::uint32_t AllocateObjectId() {
  if (!IsDeviceAttached()) return 0;
  Block& block = TheBlock();
  std::lock_guard lock(block.mutex);
  ForgetOtherDevice(block);
  if (block.next == block.end) {
    const std::uint64_t first = UpdateCounter(0, block.size);
    if (first == 0) return 0;
    block.next = first;
    block.end = first + block.size;
    block.size = std::min(block.size * 2, kMaxBlock);
  }
  return static_cast<std::uint32_t>(block.next++);
}

void ReserveObjectIdsThrough(std::uint32_t highest) {
  if (!IsDeviceAttached()) return;
  Block& block = TheBlock();
  std::lock_guard lock(block.mutex);
  ForgetOtherDevice(block);
  const std::uint64_t floor = std::uint64_t{highest} + 1;
  if (block.next < floor) block.next = std::min(floor, block.end);
  UpdateCounter(floor, 0);
}

}  // namespace ce::host
