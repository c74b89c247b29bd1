// Pure Ed25519 signature verification (RFC 8032 section 5.1.7: no pre-hash, no context string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qolu {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// True only when `signature` is exactly 64 bytes, `publicKey` is exactly 32 bytes and the strict
// check holds: S is below the group order; the key is the canonical encoding of a curve point
// that is not of small order; R is not the encoding of a point of small order; and the R computed
// from S, the key and the message has the signature's first 32 bytes as its encoding (the
// cofactorless check). Any other input gives false and never ends the process. Thread-safe.
[[nodiscard]] bool verifyEd25519(std::span<const std::uint8_t> publicKey,
                                 std::span<const std::uint8_t> message,
                                 std::span<const std::uint8_t> signature);

}  // namespace qolu
