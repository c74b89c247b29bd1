// check: a feed folder examined the way a launcher examines the feed.
#include "portable/update/manifest.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/launcher_rules.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {{"feed-dir", true}, {"config", true}};

constexpr std::string_view kHelp = R"(usage: qolu-publish check --feed-dir DIR --config CONFIG.json

Reads DIR/latest.json and the executable it names as a launcher built with CONFIG.json would:
the configuration's own checks, the manifest's size, signature and release rules, then the
executable's size, SHA-256 and image checks. Reports what a launcher that runs its seed would
do with the release. Fails with the launcher's message at the first check that does not pass.
)";

// A configuration document is small; this only keeps a wrong path from reading a large file.
constexpr std::size_t kConfigLimit = 1 << 16;

Result<Outcome> run(const Options& options) {
  const std::string configPath = options.get("config");
  auto text = readSmallFile(configPath, kConfigLimit);
  if (!text) return fail(text.error());
  auto config = decodeConfig(*text);
  if (!config) return fail(Error::prefixed(configPath + ": ", config.error()));
  if (auto accepted = checkLauncherConfig(*config); !accepted) {
    return fail(Error::prefixed(configPath + ": ", accepted.error()));
  }

  // As the launcher does, one byte more than a manifest may hold is read, so that a larger
  // latest.json meets Decode's own size test.
  const std::string feedDir = options.get("feed-dir");
  const std::string latestPath = joinFilePath(feedDir, "latest.json");
  auto manifest = readFilePrefix(latestPath, kManifestLimit + 1);
  if (!manifest) return fail(manifest.error());
  auto release = Decode(*config, *manifest);
  if (!release) return fail(Error::prefixed(latestPath + ": ", release.error()));

  const std::string executable =
      joinFilePath(joinFilePath(feedDir, "files"), release->SHA256 + ".exe");
  if (auto verified = verifyClient(executable, *release); !verified) {
    return fail(Error::prefixed(executable + ": ", verified.error()));
  }
  return latestPath + ": revision " + std::to_string(release->Revision) + ", version " +
         release->Version + ", signed and valid\n" + executable +
         ": passes the executable checks\n" +
         "a launcher running its seed would: " + stagingDecision(*config, *release) + "\n";
}

}  // namespace

const Command& checkCommand() {
  static const Command command{"check", "check a feed folder as a launcher would", kHelp, kOptions,
                               run};
  return command;
}

}  // namespace qolu::publish
