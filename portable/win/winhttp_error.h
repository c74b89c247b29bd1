// Errors of WinHTTP as values: the common network failures in the product's own words, the rest
// as the system words them.
#pragma once

#include <cstdint>

#include "portable/core/error.h"

namespace qolu::win {

// Error::windows(code, text). The failures an update check meets on an ordinary network (name
// resolution, connection, time-out, TLS, certificate) get short texts of our own in the
// product's language, followed by the code, such as "无法连接到更新服务器（错误 12029）". Other
// codes take WinHTTP's own message table for its codes (12000 to 12999), which the system table
// does not hold, and the system table otherwise.
[[nodiscard]] Error winhttpError(std::uint32_t code);

}  // namespace qolu::win
