// Host-only: the device clock as host tools set it (uvo-device clock).
#pragma once

#include "platform/kernel/clock.h"

namespace ce::host {
// Moves the attached device's clock so that it reads `now` at this moment (saved in device.ini).
bool SetDeviceClock(const SystemTime& now);
bool AdvanceDeviceClock(std::int64_t seconds);
}  // namespace ce::host
