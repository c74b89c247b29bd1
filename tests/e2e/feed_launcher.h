// Launchers that check a feed of the test's choice. A launcher's feed is compiled in, while the
// test servers listen on ports chosen when they start; so the "feed-slot" build embeds a document
// padded with white space, and a test writes a copy of that image in which a document of the
// same length names its own feed session and a key of the test's choice, by default the test key
// (tests/support/manifest_signer.h).
// Everything else of the image, the seed included, is the build's own.
#pragma once

#include <string>

#include "portable/core/error.h"
#include "portable/update/release.h"
#include "tests/net/feed_session.h"

namespace qolu::test {

// The feed session's folder through the HTTPS front of the programmable feed server
// (tests/e2e/tls_relay.py): the same requests, routes and log as
// session.httpFeed(), over HTTPS for localhost.
[[nodiscard]] Result<std::string> relayFeed(const test::FeedSession& session);

// The configuration that writeFeedLauncher() compiles in: the feed-slot build's seed, `feed`
// and `publicKey` (base64, as the document holds it).
[[nodiscard]] Result<Config> feedLauncherConfig(const std::string& feed,
                                                const std::string& publicKey);

// feedLauncherConfig(feed, publicKey) as a configuration document, as the launcher decodes it.
[[nodiscard]] Result<std::string> feedLauncherDocument(const std::string& feed,
                                                       const std::string& publicKey);

// `config` as a configuration document, as the launcher decodes it.
[[nodiscard]] std::string configDocument(const Config& config);

// Runs `qolu-publish launcher` in `folder`, beside its template, with the given document and
// seed files, writing the launcher to `out`; a launcher that refuses to start is written only
// when `allowRefused`.
[[nodiscard]] Status publishLauncher(const std::string& folder, const std::string& config,
                                     const std::string& seed, const std::string& out,
                                     bool allowRefused = false);

// Writes a copy of the feed-slot launcher to `path`, carrying feedLauncherConfig(feed, publicKey).
[[nodiscard]] Status writeFeedLauncher(const std::string& path, const std::string& feed,
                                       const std::string& publicKey);

}  // namespace qolu::test
