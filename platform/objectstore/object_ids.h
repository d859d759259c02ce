// The device-wide counter of object identifiers for databases and records,
// kept in the device's state database. A process reserves identifiers in
// blocks (one state transaction per block, blocks growing as it keeps
// allocating), so identifiers are unique across every volume and every
// program on the device and are never handed out twice.
#pragma once

#include <cstdint>

namespace ce::host {

// A fresh identifier, never 0; 0 when the device has none left or no device is attached.
std::uint32_t AllocateObjectId();

// Makes every later identifier greater than highest (identifiers found in a
// volume mounted on this device).
void ReserveObjectIdsThrough(std::uint32_t highest);

}  // namespace ce::host
