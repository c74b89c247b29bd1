// Staging of the feed's newest release.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "portable/core/error.h"
#include "portable/core/http_client.h"
#include "portable/update/store.h"

namespace qolu {

// One GET of Feed + name with "Accept-Encoding: identity"; status 200 or "更新源 HTTP %d".
[[nodiscard]] Result<HttpResponse> get(const Store& store, std::stop_token cancel,
                                       const std::string& name);

// Fetches latest.json and stages the release it names. A value holds the staged release; an
// empty value means nothing to do. Errors come up unchanged, so a cancellation stays visible.
[[nodiscard]] Result<std::optional<Release>> Stage(const Store& store, std::stop_token cancel,
                                                   std::uint32_t runningRevision);

}  // namespace qolu
