// Where the launcher keeps its per-user cache: under the local application-data folder, in a
// folder named after the seed channel and a fingerprint of the signing key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu::launcher {

// The cache root for a configuration, given the value of LocalAppData (nullopt when unset) and
// the user's temporary-files folder as Windows reports it. Errors are the launcher's own
// messages for an unset, invalid or temporary application-data folder.
[[nodiscard]] Result<std::string> cacheRootFor(const std::optional<std::string>& localAppData,
                                               const Config& config, std::string_view tempFolder);

// cacheRootFor with this process's LocalAppData and temporary folder.
[[nodiscard]] Result<std::string> cacheRoot(const Config& config);

}  // namespace qolu::launcher
