#include "portable/update/manifest.h"

#include "portable/core/base64.h"
#include "portable/core/ed25519.h"
#include "portable/update/envelope.h"
#include "portable/update/strict_json.h"

namespace qolu {
namespace {

constexpr std::string_view kManifestTooLarge = "更新清单过大";
constexpr std::string_view kSignatureRefused = "发布签名未通过验证";
constexpr std::string_view kInvalidRelease = "无效发布: %w";

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<Release> Decode(const Config& config, std::string_view manifest) {
  // The bound comes before any parsing, so a manifest from the network or the disk can never
  // make the decoder hold more than this.
  if (manifest.size() > kManifestLimit) return fail(std::string(kManifestTooLarge));

  envelope outer;
  if (auto decoded = strictJSON(manifest, outer); !decoded) return fail(decoded.error());

  // The key is decoded afresh on every call; an unusable key reads exactly like a bad signature.
  const auto publicKey = decodeBase64(config.PublicKey);
  if (!publicKey || publicKey->size() != kEd25519PublicKeySize ||
      !verifyEd25519(*publicKey, signedMessage(outer.Data), outer.Signature)) {
    return fail(std::string(kSignatureRefused));
  }

  Release release;
  if (auto decoded = strictJSON(textOf(outer.Data), release); !decoded) {
    return fail(decoded.error());
  }
  if (auto valid = validate(release, config.Seed.Channel); !valid) {
    return fail(Error::wrap(kInvalidRelease, valid.error()));
  }
  return release;
}

}  // namespace qolu
