#include "tests/e2e/feed_launcher.h"

#include <cstdlib>
#include <fstream>

#include "tests/e2e/launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"

namespace qolu::test {
namespace {

constexpr char kSlotDocument[] = "feed-slot.json";

Result<int> relayPort() {
  // Where the test fixture describes the relay, a Windows path (drive Z: is the Unix root).
  const char* file = QOLU_TLS_RELAY_FILE;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RELAY_PORT=", 0) == 0) return std::atoi(line.c_str() + 11);
  }
  return fail(std::string("no RELAY_PORT in ") + file);
}

}  // namespace

// The values hold nothing that JSON would have to escape.
std::string configDocument(const Config& config) {
  return "{\"feed\":\"" + config.Feed + "\",\"public_key\":\"" + config.PublicKey +
         "\",\"seed\":" + test::releaseJsonOf(config.Seed) + "}";
}

Status publishLauncher(const std::string& folder, const std::string& config,
                       const std::string& seed, const std::string& out, bool allowRefused) {
  RunOptions options;
  options.Program = besideTests("qolu-publish.exe");
  options.CommandTail = "launcher --config \"" + config + "\" --seed \"" + seed + "\" --out \"" +
                        out + "\"" + (allowRefused ? " --allow-refused" : "");
  options.Folder = folder;
  const auto run = runProgram(options);
  if (!run) return fail(run.error());
  if (run->ExitCode != 0) return fail("qolu-publish launcher failed: " + run->Errors);
  if (run->Output.find(besideTests("QoluTolvo-template.exe")) == std::string::npos) {
    return fail("qolu-publish launcher did not take the template beside it: " + run->Output);
  }
  return {};
}

Result<std::string> relayFeed(const test::FeedSession& session) {
  const auto port = relayPort();
  if (!port) return fail(port.error());
  // httpsFeed() is "https://localhost:<nginx port>/<session>/"; the relay serves the same paths.
  const std::string nginx = session.httpsFeed();
  const std::string prefix = "https://localhost:" + std::to_string(session.servers().HttpsPort);
  return "https://localhost:" + std::to_string(*port) + nginx.substr(prefix.size());
}

Result<Config> feedLauncherConfig(const std::string& feed, const std::string& publicKey) {
  const auto slot = test::readFile(besideTests(kSlotDocument));
  if (!slot) return fail(std::string("cannot read ") + kSlotDocument);
  auto config = decodeConfig(*slot);
  if (!config) return fail(config.error());
  config->Feed = feed;
  config->PublicKey = publicKey;
  return config;
}

Result<std::string> feedLauncherDocument(const std::string& feed, const std::string& publicKey) {
  const auto config = feedLauncherConfig(feed, publicKey);
  if (!config) return fail(config.error());
  return configDocument(*config);
}

Status writeFeedLauncher(const std::string& path, const std::string& feed,
                         const std::string& publicKey) {
  const auto slot = test::readFile(besideTests(kSlotDocument));
  const auto image = test::readFile(launcherBuild("feed-slot"));
  if (!slot || !image) return fail("the feed-slot build is missing");
  auto written = feedLauncherDocument(feed, publicKey);
  if (!written) return fail(written.error());
  std::string document = std::move(*written);
  if (document.size() > slot->size()) return fail("the feed URL and key do not fit the slot");
  document.resize(slot->size(), ' ');

  std::string copy = *image;
  const std::size_t at = copy.find(*slot);
  if (at == std::string::npos || copy.find(*slot, at + 1) != std::string::npos) {
    return fail("the slot document is not found exactly once in the feed-slot build");
  }
  copy.replace(at, document.size(), document);
  if (!test::writeFile(path, copy)) return fail("cannot write " + path);
  return {};
}

}  // namespace qolu::test
