// Bringing a device image of an older format to the current one, object by
// object, in place. Each step may be cut short by a crash and done again: an
// object keeps its old metadata until its new record is written whole, so the
// next attach finishes what an interrupted one began.
#pragma once

#include <filesystem>
#include <string>

namespace ce::host {

// Rewrites the metadata of every object below the image folder root (fs/, rom/,
// cards/) from format 1, two extended attributes of decimal text, into the
// object's one record, and removes the old attributes. A record already there
// is kept. False with a reason when an object cannot be read
// or written; what was done stays and the next call goes on from there.
bool UpgradeObjectRecords(const std::filesystem::path& root, std::string* error);

}  // namespace ce::host
