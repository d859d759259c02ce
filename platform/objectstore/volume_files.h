// The file layer under the object store's SQLite volumes: a volume file and its
// journal are read, written and synced through the kernel's host-file table,
// so a storage card's capacity and a test's injected faults reach volumes as
// they reach every other device file.
#pragma once

namespace ce::host {

// The name of the SQLite file layer to open volume files with; registered on
// first use.
const char* VolumeFileLayer();

}  // namespace ce::host
