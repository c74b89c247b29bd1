// Signed manifests made in code for tests: a fixed test key pair, the configuration that trusts
// it, and envelopes over chosen release records or chosen bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/ed25519_sign.h"
#include "portable/update/release.h"

namespace qolu::test {

// The test key pair, derived from a fixed 32-byte seed; the same in every test and every build.
[[nodiscard]] const Ed25519KeyPair& testKey();
// The test public key as padded standard base64 (44 characters).
[[nodiscard]] std::string testPublicKey();

// A release that passes the release rules on channel "stable": revision 27, version
// "1.2.0-native.27", size 4096, an arbitrary lower-case digest. Tests change fields as needed.
[[nodiscard]] Release testRelease();
// A configuration that passes Validate: an HTTPS feed, the test public key, and a stable seed of
// revision 26 ("1.1.0-native.26").
[[nodiscard]] Config testConfig();

// The release as compact JSON (the seven keys in record order): the usual Data of a manifest.
[[nodiscard]] std::string releaseJsonOf(const Release& release);

// The test key's signature over the signing context followed by `data`.
[[nodiscard]] std::vector<std::uint8_t> signData(std::string_view data);
// The test key's signature over exactly `message`, no context added: for signatures that must be
// refused (over Data alone, or a context without its zero byte).
[[nodiscard]] std::vector<std::uint8_t> signRawMessage(std::string_view message);

// An envelope holding `data` and `signature` as given.
[[nodiscard]] std::string envelopeOf(std::string_view data,
                                     std::span<const std::uint8_t> signature);
// A correctly signed manifest around arbitrary Data bytes.
[[nodiscard]] std::string signedManifestOfData(std::string_view data);
// A correctly signed manifest of the release: what a feed serves as latest.json.
[[nodiscard]] std::string signedManifest(const Release& release);

}  // namespace qolu::test
