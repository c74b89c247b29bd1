#include "tools/launcher_rules.h"

#include "portable/core/base64.h"
#include "portable/core/ed25519_encoding.h"
#include "portable/update/accepted_config.h"
#include "portable/update/staging_decision.h"

namespace qolu::publish {

Status checkLauncherConfig(const Config& config) {
  if (auto accepted = accept(config); !accepted) return accepted;
  // Validate takes any 32 bytes; a key of small order is refused by every signature check, so a
  // launcher built with it could never take an update.
  const auto key = decodeBase64(config.PublicKey);
  if (key && key->size() == kEd25519PublicKeySize &&
      isSmallOrderEd25519Key(
          std::span<const std::uint8_t, kEd25519PublicKeySize>(key->data(), key->size()))) {
    return fail(
        "public_key is a point of small order: no signature by it is accepted, so a launcher "
        "built with it could never take an update; give the public key that keygen printed");
  }
  return {};
}

Config launcherTrusting(const Ed25519KeyPair& key) {
  Config config;
  config.PublicKey = encodeBase64(key.PublicKey);
  config.Seed.Channel = std::string(kStableChannel);
  return config;
}

bool wouldStage(const Config& config, const Release& release) {
  return decideStaging(config, release, config.Seed.Revision) == StagingDecision::Stage;
}

std::string stagingDecision(const Config& config, const Release& release) {
  const std::string seed = std::to_string(config.Seed.Revision);
  const std::string offered = std::to_string(release.Revision);
  switch (decideStaging(config, release, config.Seed.Revision)) {
    case StagingDecision::NotNative:
      return "nothing to do: version " + release.Version + " is not a native build";
    case StagingDecision::NotNewer:
      return "nothing to do: revision " + offered + " is not above the seed's revision " + seed;
    case StagingDecision::Stage:
      break;
  }
  return "stage revision " + offered + " (seed revision " + seed + ") for the next start";
}

}  // namespace qolu::publish
