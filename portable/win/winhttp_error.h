// Errors of WinHTTP as values, worded as the system words them.
#pragma once

#include <cstdint>

#include "portable/core/error.h"

namespace qolu::win {

// Error::windows(code, text), the text taken from WinHTTP's own message table for its codes
// (12000 to 12999), which the system table does not hold, and from the system table otherwise.
[[nodiscard]] Error winhttpError(std::uint32_t code);

}  // namespace qolu::win
