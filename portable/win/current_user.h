// Who this process runs as.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/error.h"

namespace qolu::win {

// The security identifier (SID) of the current user, from the process token, as its bytes.
[[nodiscard]] Result<std::vector<std::uint8_t>> currentUserSid();

}  // namespace qolu::win
