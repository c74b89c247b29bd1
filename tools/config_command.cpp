// config: the configuration document compiled into a launcher.
#include "portable/core/base64.h"
#include "portable/update/manifest_writer.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/key_file.h"
#include "tools/launcher_rules.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {{"feed", true},     {"public-key", false}, {"key", false},
                                   {"seed", true},     {"revision", true},    {"version", true},
                                   {"channel", false}, {"out", true}};

constexpr std::string_view kHelp =
    R"(usage: qolu-publish config --feed URL (--public-key B64 | --key KEYFILE)
                           --seed SEED.exe --revision N --version V
                           [--channel stable] --out CONFIG.json

Writes the configuration document that a launcher is built with: the feed's base URL (HTTPS,
ending in "/"), the release-signing public key (given as base64 or taken from a key file made
by keygen) and the seed's release record, whose size and SHA-256 are those of SEED.exe. The
document is refused with the launcher's own message when a launcher would refuse it at start,
and when SEED.exe is not a client executable that the launcher can install.
)";

Result<std::string> publicKeyOf(const Options& options) {
  const auto text = options.find("public-key");
  const auto keyFile = options.find("key");
  if (text.has_value() == keyFile.has_value())
    return fail("give exactly one of --public-key and --key");
  if (text) return *text;
  auto key = readKeyFile(*keyFile);
  if (!key) return fail(key.error());
  return encodeBase64(key->PublicKey);
}

Result<Outcome> run(const Options& options) {
  auto publicKey = publicKeyOf(options);
  if (!publicKey) return fail(publicKey.error());
  auto revision = parseRevision(options.get("revision"));
  if (!revision) return fail(revision.error());
  const std::string seedPath = options.get("seed");
  auto facts = describeClient(seedPath);
  if (!facts) return fail(facts.error());

  const Config config{.Feed = options.get("feed"),
                      .PublicKey = *publicKey,
                      .Seed = clientRelease(options.getOr("channel", kStableChannel), *revision,
                                            options.get("version"), *facts)};
  if (auto accepted = checkLauncherConfig(config); !accepted) return fail(accepted.error());
  if (auto verified = verifyClient(seedPath, config.Seed); !verified) {
    return fail(Error::prefixed(seedPath + ": ", verified.error()));
  }

  const std::string document = configJson(config);
  // The launcher decodes the document itself; reading it back the same way proves it says what
  // was checked above.
  auto decoded = decodeConfig(document);
  if (!decoded || *decoded != config)
    return fail("the configuration document does not read back as written");
  const std::string out = options.get("out");
  if (auto written = writeFileAtomically(out, document); !written) return fail(written.error());
  return "wrote " + out + ": seed revision " + std::to_string(config.Seed.Revision) + ", " +
         std::to_string(config.Seed.Size) + " bytes, sha256 " + config.Seed.SHA256 + "\n";
}

}  // namespace

const Command& configCommand() {
  static const Command command{"config", "write a launcher's configuration document", kHelp,
                               kOptions, run};
  return command;
}

}  // namespace qolu::publish
