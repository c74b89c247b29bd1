// The compiled-in configuration as the launcher accepts it.
#pragma once

#include <string_view>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu {

// Decodes the document leniently, validates it and requires the stable channel. The error is
// the decoder's or Validate's own, or "客户端更新通道无效" for any other seed channel.
[[nodiscard]] Result<Config> acceptedConfig(std::string_view text);

}  // namespace qolu
