// Names of the property tags uvo-device knows: those of the mail store's record
// references and of the sample device's contacts, appointments, tasks and mail.
#pragma once

#include <cstdint>

namespace uvotool {

// The property's name, or null for a tag it does not know.
const char* PropertyName(std::uint32_t tag);

}  // namespace uvotool
