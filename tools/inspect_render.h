// The report of inspect for people (plain text, one finding a line) and for scripts (one JSON
// object with the same findings).
#pragma once

#include <string>

#include "portable/update/release.h"
#include "tools/inspect_report.h"

namespace qolu::publish {

// The report as lines of text; `config` is the configuration the cache root was read with.
[[nodiscard]] std::string reportText(const CacheRootReport& report, const Config& config);

// The report as one JSON object and a line feed.
[[nodiscard]] std::string reportJson(const CacheRootReport& report);

}  // namespace qolu::publish
