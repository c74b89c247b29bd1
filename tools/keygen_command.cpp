// keygen: a new release-signing key pair.
#include "portable/core/base64.h"
#include "tools/command.h"
#include "tools/key_file.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr OptionRule kOptions[] = {{"private", true}};

constexpr std::string_view kHelp = R"(usage: qolu-publish keygen --private KEYFILE

Makes a new Ed25519 release-signing key. The private key is written to KEYFILE, a new file
that only its owner may read (an existing file is never replaced); it is never printed. The
public key is printed as the 44 base64 characters that the launcher's configuration takes as
"public_key".
)";

Result<Outcome> run(const Options& options) {
  const std::string path = options.get("private");
  if (pathExists(path)) {
    return fail(path +
                ": exists already; a key file is never replaced (launchers built with its "
                "public key trust it alone): give another file name");
  }
  auto key = generateEd25519Key();
  if (!key) return fail(key.error());
  if (auto written = createPrivateFile(path, keyFileText(*key)); !written)
    return fail(written.error());
  return encodeBase64(key->PublicKey) + "\n";
}

}  // namespace

const Command& keygenCommand() {
  static const Command command{"keygen", "make a release-signing key pair", kHelp, kOptions, run};
  return command;
}

}  // namespace qolu::publish
