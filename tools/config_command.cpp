// config: the configuration document compiled into a launcher.
#include "portable/core/base64.h"
#include "portable/update/manifest_writer.h"
#include "tools/client_check.h"
#include "tools/command.h"
#include "tools/key_file.h"
#include "tools/launcher_messages.h"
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
by keygen; --key - reads the key file from standard input) and the seed's release record, whose
size and SHA-256 are those of SEED.exe. The document is refused when a launcher would refuse it
at start, and when SEED.exe is not a client executable that the launcher can install; the
refusal quotes the error box that such a launcher would show. Folders of CONFIG.json that do
not exist are made. Exit code 0 when the document is written, 1 when it is refused, 2 for a
usage error.
)";

constexpr std::string_view kShownInBox =
    "A launcher built with it would stop at every start with the error box";

Result<std::string> publicKeyOf(const Options& options) {
  const auto text = options.find("public-key");
  const auto keyFile = options.find("key");
  if (text.has_value() == keyFile.has_value()) {
    return fail(
        "give exactly one of --public-key (the line that keygen printed) and --key (the "
        "private key file)");
  }
  if (text) return *text;
  auto key = readKeyFile(*keyFile);
  if (!key) return fail(key.error());
  return encodeBase64(key->PublicKey);
}

// What a refusal of the document's checks is about, named as the publisher gave it.
std::string subjectOf(const Error& error, const Config& config) {
  const LauncherMessage* entry = findLauncherMessage(error);
  const std::string_view text = entry ? entry->Text : std::string_view();
  if (text == "未知更新通道" || text == "客户端更新通道无效") {
    return "channel \"" + config.Seed.Channel + "\"";
  }
  if (text == "更新地址无效" || text == "正式更新地址必须使用 HTTPS" ||
      text == "预览通道只使用明确的本机回环地址") {
    return "feed " + config.Feed;
  }
  if (text == "发布公钥无效") return "public key \"" + config.PublicKey + "\"";
  if (text == "内置版本不属于 Native 客户端") return "version \"" + config.Seed.Version + "\"";
  return "the seed's release record";
}

Error refusedConfig(const Error& error, const Config& config) {
  if (error.text() == "更新地址无效" && !config.Feed.ends_with('/')) {
    return Error::message("feed " + config.Feed +
                          ": the feed URL does not end in \"/\", and launchers append latest.json "
                          "and files/ to it; give " +
                          config.Feed + "/. " + std::string(kShownInBox) + " \"" + error.text() +
                          "\"");
  }
  return Error::message(inEnglish(error, subjectOf(error, config), kShownInBox));
}

// The error box of a launcher whose seed the launcher cannot install.
Error seedBox(const Error& error) {
  return Error::wrap("无法在本机应用数据目录准备客户端：%w", error);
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
  const Status accepted = checkLauncherConfig(config);
  // Whether the file is a client at all is told first: a text file renamed .exe is better called
  // that than a breach of a record rule. The box quoted is the launcher's, whose own checks of
  // the document come before the seed.
  if (auto image = checkClientImage(seedPath); !image) {
    const Error shown = accepted ? seedBox(image.error()) : accepted.error();
    return fail(inEnglish(image.error(), seedPath, kShownInBox, shown.text()));
  }
  if (!accepted) return fail(refusedConfig(accepted.error(), config));
  if (auto verified = verifyClient(seedPath, config.Seed); !verified) {
    return fail(inEnglish(seedBox(verified.error()), seedPath, kShownInBox));
  }

  const std::string document = configJson(config);
  // The launcher decodes the document itself; reading it back the same way proves it says what
  // was checked above.
  auto decoded = decodeConfig(document);
  if (!decoded || *decoded != config)
    return fail("the configuration document does not read back as written");
  const std::string out = options.get("out");
  if (const std::string folder = folderOfPath(out); folder != ".") {
    if (auto made = makeDirectories(folder); !made) return fail(made.error());
  }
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
