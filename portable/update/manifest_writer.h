// Writing the documents a publisher produces: the release record and the configuration document
// as JSON, and the signed manifest (envelope) around a release's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "portable/core/ed25519_sign.h"
#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu {

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped, all
// other bytes as they are.
[[nodiscard]] std::string jsonString(std::string_view text);

// Compact JSON of the seven release keys in record order: product, platform, channel, revision,
// version, size, sha256.
[[nodiscard]] std::string releaseJson(const Release& release);

// The compiled-in configuration document: compact, keys feed, public_key, seed in that order.
[[nodiscard]] std::string configJson(const Config& config);

// The envelope object {"data":...,"signature":...}, both as padded standard base64. Any bytes
// are written as given, so a test can build envelopes that the launcher must refuse.
[[nodiscard]] std::string envelopeJson(std::span<const std::uint8_t> data,
                                       std::span<const std::uint8_t> signature);

// Signs the signing context followed by `data` with `key` and returns the envelope.
[[nodiscard]] Result<std::string> signManifest(const Ed25519KeyPair& key, std::string_view data);

}  // namespace qolu
