#include "tools/launcher_rules.h"

#include "portable/core/base64.h"
#include "portable/core/ed25519_encoding.h"

namespace qolu::publish {

Status checkLauncherConfig(const Config& config) {
  if (auto valid = Validate(config); !valid) return valid;
  if (config.Seed.Channel != kStableChannel) return fail("客户端更新通道无效");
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
  return native(release) && release.Revision > config.Seed.Revision;
}

std::string stagingDecision(const Config& config, const Release& release) {
  const std::string seed = std::to_string(config.Seed.Revision);
  const std::string offered = std::to_string(release.Revision);
  if (!native(release)) {
    return "nothing to do: version " + release.Version + " is not a native build";
  }
  if (release.Revision <= config.Seed.Revision) {
    return "nothing to do: revision " + offered + " is not above the seed's revision " + seed;
  }
  return "stage revision " + offered + " (seed revision " + seed + ") for the next start";
}

}  // namespace qolu::publish
