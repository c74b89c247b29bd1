// Manifests signed correctly, but by a key that no test configuration trusts: what a feed taken
// over by someone without the publisher's key would serve.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/ed25519_sign.h"
#include "portable/update/manifest.h"
#include "tests/support/manifest_signer.h"

namespace qolu::test {

// A fixed key pair other than testKey().
[[nodiscard]] inline Ed25519KeyPair foreignKey() {
  std::array<std::uint8_t, kEd25519SeedSize> seed{};
  seed.fill(0x2A);
  return ed25519KeyFromSeed(seed).value_or(Ed25519KeyPair{});
}

// An envelope of `data` with the foreign key's signature over the signing context and `data`.
[[nodiscard]] inline std::string signedByForeignKey(const std::string& data) {
  const std::vector<std::uint8_t> message =
      signedMessage({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  const auto signature = signEd25519(foreignKey(), message);
  if (!signature) return {};
  return envelopeOf(data, *signature);
}

}  // namespace qolu::test
