// How a record's property values are stored in a volume file (the props and
// sort_key columns described in object_store.h). Pure functions on bytes, so
// damaged data is caught here and never reaches a caller as a value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/objectstore/object_store.h"

namespace ce::host {

// True when the value's alternative matches the type in its tag and the type
// is one the store keeps.
bool PropertyMatchesTag(const CEPROPVAL& prop);

// Encodes a record (at most 65535 values, each matching its tag).
std::vector<std::uint8_t> EncodeProperties(std::span<const CEPROPVAL> props);
// Decodes into *props; false for bytes that are not a whole, valid encoding.
bool DecodeProperties(std::span<const std::uint8_t> bytes, std::vector<CEPROPVAL>* props);

// The record's position key: its value of the sort order's property (when
// sort is given) followed by its identifier, ordered by memcmp.
std::vector<std::uint8_t> SortKey(const SORTORDERSPEC* sort, std::span<const CEPROPVAL> props, CEOID oid);

}  // namespace ce::host
