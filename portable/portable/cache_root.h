// Where the launcher keeps its per-user cache: under the local application-data folder, in a
// folder named after the seed channel and a fingerprint of the signing key.
#pragma once

#include <string>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu::launcher {

// The cache root for a configuration: this process's LocalAppData joined with
// "QoluTolvoNative" and "<channel>-<key fingerprint>", cleaned. Errors are the launcher's own
// messages for an unset, invalid or temporary application-data folder, or the platform's when
// the temporary folder cannot be learnt.
[[nodiscard]] Result<std::string> cacheRoot(const Config& config);

}  // namespace qolu::launcher
