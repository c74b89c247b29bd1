// The two build inputs compiled into the launcher's image: the configuration document and the
// seed executable.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::launcher {

// Resource names under which the build embeds the inputs as RCDATA.
inline constexpr char kConfigResource[] = "QOLU_CONFIG";
inline constexpr char kSeedResource[] = "QOLU_SEED";

struct EmbeddedInputs {
  std::string_view ConfigText;         // the configuration document, verbatim
  std::span<const std::uint8_t> Seed;  // the complete seed executable
};

// Both inputs, as views into the mapped image (valid for the life of the process).
[[nodiscard]] Result<EmbeddedInputs> embeddedInputs();

}  // namespace qolu::launcher
