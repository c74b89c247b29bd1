// A release offered on a test feed, and a store that reads that feed: the prologue that the
// staging tests share.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "portable/core/error.h"
#include "portable/core/http_client.h"
#include "portable/update/store.h"
#include "tests/net/feed_session.h"

namespace qolu::test {

// Where the feed serves a release's executable: "files/<sha256>.exe".
[[nodiscard]] inline std::string exeName(const Release& release) {
  return "files/" + release.SHA256 + ".exe";
}

// Serves `manifest` as latest.json and `image` (bytes or text) as the release's executable.
template <class Image>
[[nodiscard]] Status offerRelease(const FeedSession& feed, const Release& release,
                                  std::string_view manifest, const Image& image) {
  if (Status written = feed.write("latest.json", manifest); !written) return written;
  return feed.write(exeName(release), image);
}

// `store` fetching from the feed at `feedUrl` through `client`.
[[nodiscard]] inline Store overFeed(Store store, std::string feedUrl,
                                    std::shared_ptr<HttpClient> client) {
  store.Config.Feed = std::move(feedUrl);
  store.HTTP = std::move(client);
  return store;
}

}  // namespace qolu::test
