// Pure Ed25519 signature verification (RFC 8032 section 5.1.7: no pre-hash, no context string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qolu {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// True only when `signature` is exactly 64 bytes, its S half is below the group order, the
// 32-byte `publicKey` is a point of the curve that is not of small order (nor one whose y is below
// 2^192, which the underlying library cannot take), and the cofactorless check holds: the R
// computed from S, the key and the message has the signature's first 32 bytes as its encoding.
// Any other input, a key of another length included, gives false and never ends the process.
// Thread-safe.
[[nodiscard]] bool verifyEd25519(std::span<const std::uint8_t> publicKey,
                                 std::span<const std::uint8_t> message,
                                 std::span<const std::uint8_t> signature);

// True when the 32-byte encoding names one of the eight points of small order (the order divides
// 8), whatever its sign bit and including encodings of y that are not reduced modulo p.
[[nodiscard]] bool isSmallOrderEd25519Key(std::span<const std::uint8_t, kEd25519PublicKeySize> key);

// True when the little-endian scalar is below the group order L = 2^252 +
// 27742317777372353535851937790883648493.
[[nodiscard]] bool isBelowGroupOrder(std::span<const std::uint8_t, 32> scalar);

}  // namespace qolu
