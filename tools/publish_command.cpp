// publish: signs a client release into a feed folder.
#include "portable/update/manifest.h"
#include "portable/update/manifest_writer.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/key_file.h"
#include "tools/launcher_rules.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {{"key", true},      {"feed-dir", true}, {"client", true},
                                   {"revision", true}, {"version", true},  {"channel", false}};

constexpr std::string_view kHelp =
    R"(usage: qolu-publish publish --key KEYFILE --feed-dir DIR --client EXE
                            --revision N --version V [--channel stable]

Signs EXE as release N into the feed folder DIR, which is served as the feed's base URL:
EXE is copied to DIR/files/<sha256>.exe and DIR/latest.json is replaced by the signed manifest,
each through a temporary file renamed into place. A release that a launcher would refuse is
refused here with the launcher's message: the release rules (a native version such as
1.2.0-native.7, a size of 64 to 536870912 bytes), the executable checks (x64 PE32+ executable
image, not a DLL, not a launcher build) and a revision above the one that latest.json holds.
)";

// The revision of the release that DIR/latest.json offers now, or 0 when there is none. A
// manifest this key did not sign, or that a launcher would refuse, is an error: replacing it
// would hide whatever happened to the feed.
Result<std::uint32_t> currentRevision(const Config& launcher, const std::string& latestPath) {
  if (!pathExists(latestPath)) return 0u;
  auto bytes = readFilePrefix(latestPath, kManifestLimit + 1);
  if (!bytes) return fail(bytes.error());
  auto current = Decode(launcher, *bytes);
  if (!current) {
    return fail(Error::prefixed(latestPath + " is there already and does not pass with this key: ",
                                current.error()));
  }
  return current->Revision;
}

// Puts the executable at its feed path unless an identical one is there, and checks what a
// launcher will download.
Status placeExecutable(const std::string& client, const std::string& feedDir,
                       const Release& release) {
  const std::string files = joinFilePath(feedDir, "files");
  if (auto made = makeDirectories(files); !made) return made;
  const std::string target = joinFilePath(files, release.SHA256 + ".exe");
  if (!pathExists(target) || !verifyClient(target, release)) {
    if (auto copied = copyFileAtomically(client, target); !copied) return copied;
  }
  if (auto verified = verifyClient(target, release); !verified)
    return fail(Error::prefixed(target + ": ", verified.error()));
  return {};
}

Result<Outcome> run(const Options& options) {
  auto key = readKeyFile(options.get("key"));
  if (!key) return fail(key.error());
  auto revision = parseRevision(options.get("revision"));
  if (!revision) return fail(revision.error());
  const std::string client = options.get("client");
  auto facts = describeClient(client);
  if (!facts) return fail(facts.error());

  const Release release = clientRelease(options.getOr("channel", kStableChannel), *revision,
                                        options.get("version"), *facts);
  auto manifest = signManifest(*key, releaseJson(release));
  if (!manifest) return fail(manifest.error());
  // The launcher's own decoding of the manifest applies every rule a launcher applies to it.
  const Config launcher = launcherTrusting(*key);
  if (auto decoded = Decode(launcher, *manifest); !decoded) return fail(decoded.error());
  if (!native(release)) {
    return fail(
        "version " + release.Version +
        " is not a native build (it needs \"-native.\" and at least one character after it); "
        "launchers never stage it");
  }
  if (auto verified = verifyClient(client, release); !verified) {
    return fail(Error::prefixed(client + ": ", verified.error()));
  }

  const std::string feedDir = options.get("feed-dir");
  const std::string latestPath = joinFilePath(feedDir, "latest.json");
  auto current = currentRevision(launcher, latestPath);
  if (!current) return fail(current.error());
  if (release.Revision <= *current) {
    return fail("revision " + std::to_string(release.Revision) + " is not above revision " +
                std::to_string(*current) + " in " + latestPath +
                "; launchers that have the newer one would never take it");
  }

  // The executable goes first: a launcher that reads the new latest.json must find its file.
  if (auto placed = placeExecutable(client, feedDir, release); !placed) return fail(placed.error());
  if (auto written = writeFileAtomically(latestPath, *manifest); !written)
    return fail(written.error());
  return "published revision " + std::to_string(release.Revision) + " (" + release.Version + ", " +
         std::to_string(release.Size) + " bytes) as files/" + release.SHA256 +
         ".exe and latest.json\n";
}

}  // namespace

const Command& publishCommand() {
  static const Command command{"publish", "sign a client release into a feed folder", kHelp,
                               kOptions, run};
  return command;
}

}  // namespace qolu::publish
