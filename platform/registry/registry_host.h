// Host-only: the registry's flush log and pending hive replacement, for the soft reset
// and tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/registry/registry.h"

namespace ce::host {

// Root keys flushed on this device, oldest first, and clearing that log.
std::vector<std::uint32_t> FlushedRegistryKeys();
void ClearFlushedRegistryKeys();

// Applies a pending hive replacement now (the soft reset does this); true when there was one.
bool ApplyPendingRegistryReplacement();

}  // namespace ce::host
