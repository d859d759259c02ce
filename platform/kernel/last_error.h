// The calling thread's last-error code: a platform call that fails sets it and
// returns false, null or -1; a call that succeeds may leave it unchanged.
#pragma once

#include <cstdint>

namespace ce {

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

}  // namespace ce
