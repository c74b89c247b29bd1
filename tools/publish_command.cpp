// publish: signs a client release into a feed folder.
#include "portable/update/feed_layout.h"
#include "portable/update/manifest.h"
#include "portable/update/manifest_writer.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/key_file.h"
#include "tools/launcher_messages.h"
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
image, not a DLL, not a launcher build) and a revision above the one that latest.json holds;
the refusal says what to do and quotes what the launcher would report. --key - reads the key
file from standard input. Exit code 0 when the release is published, 1 when it is refused, 2
for a usage error.
)";

// Where users would meet a refusal of the release: at the end of their status line.
constexpr std::string_view kShownInStatus =
    "Launchers would refuse the release, and users' status line would end with";

// `error` as the launcher reports it in the status line.
Error refusedRelease(const Error& error, std::string_view subject) {
  return Error::message(
      inEnglish(Error::wrap("本次检查未完成。%w", error), subject, kShownInStatus));
}

std::string keyName(const std::string& keyPath) {
  return keyPath == kKeyFromStandardInput ? "the key on standard input" : keyPath;
}

// The revision of the release that DIR/latest.json offers now, or 0 when there is none. A
// manifest this key did not sign, or that a launcher would refuse, is an error: replacing it
// would hide whatever happened to the feed.
Result<std::uint32_t> currentRevision(const Config& launcher, const std::string& latestPath,
                                      const std::string& keyPath) {
  if (!pathExists(latestPath)) return 0u;
  auto bytes = readFilePrefix(latestPath, kManifestLimit + 1);
  if (!bytes) return fail(bytes.error());
  auto current = Decode(launcher, *bytes);
  if (!current && current.error().text() == "发布签名未通过验证") {
    return fail(latestPath + " is there already, signed with another key than " + keyName(keyPath) +
                " (or changed after signing), and launchers trust only the key they were built "
                "with: publish with the key that signed this feed. A new key needs a new feed "
                "folder and new launchers, whose users start over with a cache of their own. "
                "Launchers of this feed that met such a manifest would report \"" +
                current.error().text() + "\"");
  }
  if (!current) {
    return fail(inEnglish(current.error(),
                          latestPath + " is there already and does not pass with this key",
                          "Launchers report"));
  }
  return current->Revision;
}

// Puts the executable at its feed path unless an identical one is there, and checks what a
// launcher will download.
Status placeExecutable(const std::string& client, const std::string& feedDir,
                       const Release& release) {
  if (auto made = makeDirectories(feedFilesPath(feedDir)); !made) return made;
  const std::string target = feedExecutablePath(feedDir, release);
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
  const auto decoded = Decode(launcher, *manifest);
  // Whether the file is a client at all is told first: a text file renamed .exe is better called
  // that than a breach of a record rule. The status quoted is the launcher's, which decodes the
  // manifest before it downloads and checks the file.
  if (auto image = checkClientImage(client); !image) {
    const Error shown =
        Error::wrap("本次检查未完成。%w", decoded ? image.error() : decoded.error());
    return fail(inEnglish(image.error(), client, kShownInStatus, shown.text()));
  }
  if (!decoded) {
    return fail(refusedRelease(decoded.error(), "release " + std::to_string(release.Revision) +
                                                    " (version \"" + release.Version +
                                                    "\", channel \"" + release.Channel + "\", " +
                                                    std::to_string(release.Size) + " bytes)"));
  }
  if (!native(release)) {
    return fail(
        "version " + release.Version +
        " is not a native build (it needs \"-native.\" and at least one character after it), "
        "and launchers never stage it: give a version such as 1.2.0-native." +
        std::to_string(release.Revision));
  }
  if (auto verified = verifyClient(client, release); !verified) {
    return fail(refusedRelease(verified.error(), client));
  }

  const std::string feedDir = options.get("feed-dir");
  const std::string latestPath = feedManifestPath(feedDir);
  auto current = currentRevision(launcher, latestPath, options.get("key"));
  if (!current) return fail(current.error());
  if (release.Revision <= *current) {
    return fail("revision " + std::to_string(release.Revision) + " is not above revision " +
                std::to_string(*current) + " in " + latestPath +
                ", and launchers that have the newer one would never take it: give --revision " +
                std::to_string(std::uint64_t{*current} + 1) +
                " or higher (an older client goes out again as a new revision)");
  }

  // The executable goes first: a launcher that reads the new latest.json must find its file.
  if (auto placed = placeExecutable(client, feedDir, release); !placed) return fail(placed.error());
  if (auto written = writeFileAtomically(latestPath, *manifest); !written)
    return fail(written.error());
  return "published revision " + std::to_string(release.Revision) + " (" + release.Version + ", " +
         std::to_string(release.Size) + " bytes) as " + feedExecutableName(release) + " and " +
         std::string(kFeedManifestName) + "\n";
}

}  // namespace

const Command& publishCommand() {
  static const Command command{"publish", "sign a client release into a feed folder", kHelp,
                               kOptions, run};
  return command;
}

}  // namespace qolu::publish
