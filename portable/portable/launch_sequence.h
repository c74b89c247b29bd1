// The launcher's main sequence: from the compiled-in inputs to the client's exit code.
#pragma once

#include <cstdint>

#include "portable/core/error.h"

namespace qolu::launcher {

// Decodes and checks the configuration, derives the cache root, installs the seed, starts the
// client with the launcher's own arguments and standard handles, and waits for it. The value is
// the client's exit code, an unsigned 32-bit number widened (never negative). An error means the
// launcher itself failed; its text is what the user is shown. Blocks while the client runs.
// Nothing is written to the disk before the configuration and the cache root have been accepted.
[[nodiscard]] Result<std::int64_t> run();

}  // namespace qolu::launcher
