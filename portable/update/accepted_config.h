// The compiled-in configuration as the launcher accepts it.
#pragma once

#include <string_view>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu {

// The launcher's rule for a decoded configuration: Validate, then the stable channel. The error
// is Validate's own, or "客户端更新通道无效" for any other seed channel.
[[nodiscard]] Status accept(const Config& config);

// Decodes the document leniently and accepts it. The error is the decoder's or accept's.
[[nodiscard]] Result<Config> acceptedConfig(std::string_view text);

}  // namespace qolu
