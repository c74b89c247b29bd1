// A test profile with a launcher over a feed session of its own: releases of the test client
// made in code, published to the feed or staged in the cache root directly, and the files that
// the launcher leaves in its cache root.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "portable/update/release.h"
#include "portable/update/store.h"
#include "tests/e2e/launcher_fixture.h"
#include "tests/net/feed_session.h"

namespace qolu::test {

// The status file's line taken apart: its timestamp and its text.
struct StatusLine {
  std::string Timestamp;
  std::string Text;
};

// The local time as the status file writes it, "YYYY-MM-DD hh:mm:ss", computed here
// independently of the launcher.
[[nodiscard]] std::string localTimeText();

class FeedLauncherTest : public LauncherTest {
 protected:
  // A launcher over a fresh nginx session (HTTPS, static files).
  void SetUp() override;

 public:
  // Writes the launcher again over `feed`; the cache root stays the same.
  void useFeed(const std::string& feed);
  // Writes the launcher again over the same feed, trusting `publicKey` (base64) in place of the
  // test key; the cache root is then that key's.
  void trustKey(const std::string& publicKey);
  // Writes the launcher again over the session's folder behind the HTTPS relay of the
  // programmable feed server, whose routes and request log the test then controls.
  void useRelayFeed();

  [[nodiscard]] std::string launcher() const { return dir_.file("QoluTolvo.exe"); }
  [[nodiscard]] const test::FeedSession& session() const { return *session_; }
  // The launcher's store as the tests see it: cache root and configuration (no HTTP client).
  [[nodiscard]] const Store& store() const { return store_; }
  [[nodiscard]] const Release& seed() const { return store_.Config.Seed; }
  [[nodiscard]] std::string seedPath() const { return store_.Blob(seed()); }

  // A release of `revision` whose executable is the test client with bytes of its own appended
  // (so each release has its own digest and file, and runs like the test client), version
  // "1.4.<revision - 26>-native.<revision>".
  [[nodiscard]] Release release(std::uint32_t revision);
  // The same made from the image that the Windows loader refuses (tests/e2e/unloadable_image.py):
  // it passes every check of the launcher but cannot be started.
  [[nodiscard]] Release unloadableRelease(std::uint32_t revision);
  [[nodiscard]] const std::string& imageOf(const Release& release) const;

  // The feed offers `release`: latest.json signed by the test key, and its executable.
  void publish(const Release& release);
  // latest.json alone, as given.
  void publishManifest(std::string_view bytes);
  // The release staged in the cache root as a launcher would have left it: executable and
  // receipt file.
  void stage(const Release& release);
  void writeCounter(const Release& release, std::string_view content);

  // The command tail of a test client that ends as soon as `file` holds `text`: a client that
  // runs exactly until the launcher's work has reached the step the test waits for.
  [[nodiscard]] static std::string untilFileHolds(const std::string& file, const std::string& text);
  // The same until the background task has reported how the check of the running `version`
  // ended: the status line "本次启动 " + version, followed by "。" and the outcome.
  [[nodiscard]] std::string untilCheckReported(const std::string& version) const;

  // Starts the launcher with `tail` as its command tail and waits for it.
  [[nodiscard]] Result<RunResult> start(const std::string& tail,
                                        const std::vector<EnvironmentChange>& changes = {});
  // The program the test client ran as (its argv[0]); empty when it did not run.
  [[nodiscard]] std::string ranAs() const;

  [[nodiscard]] std::optional<std::string> cacheFile(const std::string& name) const;
  [[nodiscard]] bool cacheHas(const std::string& name) const;
  // The status file's one line, checked for its form: a 19-character timestamp, two spaces, the
  // text and CR LF, with no other line break and no byte-order mark. nullopt (after a failed
  // expectation) when the file is missing or has another form.
  [[nodiscard]] std::optional<StatusLine> statusLine() const;
  // The status line's text, or "<none>".
  [[nodiscard]] std::string statusText() const;

 protected:
  // Writes the launcher over `feed`, trusting `publicKey`, to `path`: a copy of the feed-slot
  // build carrying feedLauncherConfig(feed, publicKey) (tests/e2e/feed_launcher.h).
  [[nodiscard]] virtual Status writeLauncher(const std::string& path, const std::string& feed,
                                             const std::string& publicKey);

 private:
  Release describe(std::uint32_t revision, std::string image);

  std::optional<test::FeedSession> session_;
  std::string publicKey_;
  Store store_;
  std::map<std::string, std::string> images_;  // by digest
};

}  // namespace qolu::test
