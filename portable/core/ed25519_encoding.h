// Facts about Ed25519 encodings that need no curve arithmetic, independent of the library that
// verifies: the publisher tool names a configured key that can never verify anything, and the
// tests and fuzzers hold the verifier's verdicts against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "portable/core/ed25519.h"

namespace qolu {

// True when the 32-byte encoding names one of the eight points of small order (the order divides
// 8), whatever its sign bit and including encodings of y that are not reduced modulo p.
[[nodiscard]] bool isSmallOrderEd25519Key(std::span<const std::uint8_t, kEd25519PublicKeySize> key);

// True when the little-endian scalar is below the group order L = 2^252 +
// 27742317777372353535851937790883648493.
[[nodiscard]] bool isBelowGroupOrder(std::span<const std::uint8_t, 32> scalar);

}  // namespace qolu
