// A deployed feed examined as a launcher examines it: latest.json and the executable it names,
// fetched from the server with the launcher's requests (GET, "Accept-Encoding: identity", no
// redirects followed, 300 seconds per exchange) and held to the launcher's rules (status 200,
// the manifest's bound and signature, the declared length, exactly Size bytes, the digest, the
// image checks). What a server does wrong is said in plain words: a redirect, a content coding,
// a short or wrong file, a certificate this system does not trust, a cache in front that still
// holds an older answer.
#pragma once

#include <optional>
#include <string>

#include "portable/core/error.h"
#include "portable/core/http_client.h"
#include "portable/update/release.h"

namespace qolu::publish {

// What a feed check found: the release the feed offers, and the report's lines so far.
struct FeedFindings {
  Release Offered;
  std::string Lines;
};

// Checks the feed at `url` (a feed address, ending in "/") for launchers built with `config`.
// With `feedDir`, the server must serve that folder's latest.json byte for byte. An error says
// what a launcher would meet and what to do about it.
[[nodiscard]] Result<FeedFindings> checkLiveFeed(const Config& config, const std::string& url,
                                                 const std::optional<std::string>& feedDir,
                                                 HttpClient& http);

}  // namespace qolu::publish
