// Host-only: records written under chosen identifiers, for sample devices and test fixtures.
#pragma once

#include <span>

#include "platform/objectstore/object_store.h"

namespace ce::host {

// Writes a new record under a chosen identifier (183 when the volume already
// uses it) and keeps the device's counter above it. For building sample
// devices and test fixtures whose files are named after record identifiers.
CEOID WriteRecordWithId(DatabaseHandle db, CEOID oid, std::span<const CEPROPVAL> props);

}  // namespace ce::host
