// Exporting the device's mail store \cemail.vol into a new backup volume file:
// a clone that keeps every database's information record exactly as the mail
// store reports it, flags word included. Records get new identifiers in the
// backup; the identifiers inside their properties (the record's own in tag
// 0x80010013 among them) still name the live store's records, which the import
// pairs up again.
#pragma once

#include <string_view>

namespace uvo {

inline constexpr char16_t kMailStorePath[] = u"\\cemail.vol";

// 1 when the whole store was processed, 0 on failure (see CloneVolume).
int ExportMailStore(std::u16string_view targetPath);

}  // namespace uvo
