// check: a feed examined the way a launcher examines it, in a folder or on the server.
#include "portable/update/manifest.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/feed_http.h"
#include "tools/launcher_messages.h"
#include "tools/launcher_rules.h"
#include "tools/live_feed_check.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {
    {"feed-dir", false}, {"url", false}, {"config", true}, {"expect-update", false, true}};

// Exit code with --expect-update when the feed passes but a launcher running its seed would not
// stage its release.
constexpr int kNoUpdate = 4;

constexpr std::string_view kHelp =
    R"(usage: qolu-publish check --config CONFIG.json (--feed-dir DIR | --url URL [--feed-dir DIR])
                          [--expect-update]

Examines a feed as a launcher built with CONFIG.json would: the configuration's own checks, the
manifest's size, signature and release rules, then the executable's size, SHA-256 and image
checks. Reports what a launcher that runs its seed would do with the release. Fails with the
launcher's message, and what it means, at the first check that does not pass.

--feed-dir DIR  reads DIR/latest.json and the executable it names from the folder.
--url URL       fetches URL + "latest.json" and the executable from the server as a launcher
                does: GET with "Accept-Encoding: identity", no redirect followed, the same
                bounds (16,384 bytes of manifest, exactly the release's size) and checks. A
                redirect, a content coding, a short or wrong file, a certificate this system does
                not trust, or a cache in front that still holds an older answer is said in plain
                words. URL is normally the configuration's feed address; another one is noted.
                With --feed-dir as well, the server must send DIR's latest.json byte for byte
                (a stale cache in front of it shows this way); only the server's executable is
                examined then.
--expect-update a feed that passes but whose release a launcher running its seed would not stage
                (its revision is not above the seed's, or it is not a native build) ends with
                exit code 4 instead of 0: for CI, "this must be a release users will get".

Exit codes:
  0  the feed passes every check (with --expect-update: and a launcher running its seed would
     stage its release)
  1  a check fails (the launcher's message and its meaning are printed), or the configuration,
     the folder or the server cannot be read
  2  the command line is wrong
  4  with --expect-update: the feed passes, but a launcher running its seed would not stage it
)";

// A configuration document is small; this only keeps a wrong path from reading a large file.
constexpr std::size_t kConfigLimit = 1 << 16;

Result<Config> launcherConfig(const std::string& path) {
  auto text = readSmallFile(path, kConfigLimit);
  if (!text) return fail(text.error());
  auto config = decodeConfig(*text);
  if (!config) return fail(Error::prefixed(path + ": ", config.error()));
  if (auto accepted = checkLauncherConfig(*config); !accepted) {
    return fail(
        inEnglish(accepted.error(), path, "a launcher built with it stops with the error box"));
  }
  return config;
}

Result<FeedFindings> checkFeedFolder(const Config& config, const std::string& feedDir) {
  // As the launcher does, one byte more than a manifest may hold is read, so that a larger
  // latest.json meets Decode's own size test.
  const std::string latestPath = feedManifestPath(feedDir);
  auto manifest = readFilePrefix(latestPath, kManifestLimit + 1);
  if (!manifest) return fail(manifest.error());
  auto release = Decode(config, *manifest);
  if (!release) return fail(inEnglish(release.error(), latestPath, "a launcher reports"));

  const std::string executable = feedExecutablePath(feedDir, *release);
  if (auto verified = verifyClient(executable, *release); !verified) {
    return fail(inEnglish(verified.error(), executable, "a launcher reports"));
  }
  return FeedFindings{*release, latestPath + ": revision " + std::to_string(release->Revision) +
                                    ", version " + release->Version + ", signed and valid\n" +
                                    executable + ": passes the executable checks\n"};
}

Result<Outcome> run(const Options& options) {
  const auto url = options.find("url");
  const auto feedDir = options.find("feed-dir");
  if (!url && !feedDir) return fail("give --feed-dir, --url, or both");
  auto config = launcherConfig(options.get("config"));
  if (!config) return fail(config.error());

  Result<FeedFindings> found = url ? checkLiveFeed(*config, *url, feedDir, *feedHttpClient())
                                   : checkFeedFolder(*config, *feedDir);
  if (!found) return fail(found.error());
  const bool stages = wouldStage(*config, found->Offered);
  return Outcome{found->Lines + "a launcher running its seed would: " +
                     stagingDecision(*config, found->Offered) + "\n",
                 !stages && options.find("expect-update") ? kNoUpdate : 0};
}

}  // namespace

const Command& checkCommand() {
  static const Command command{"check", "check a feed folder or a live feed as a launcher would",
                               kHelp, kOptions, run};
  return command;
}

}  // namespace qolu::publish
