// Ed25519 key generation and signing (RFC 8032, pure variant), for the publisher tool and tests.
// The launcher itself only verifies (portable/core/ed25519.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "portable/core/error.h"

namespace qolu {

inline constexpr std::size_t kEd25519SeedSize = 32;

// A private key as RFC 8032 defines it (the 32-byte seed) and the public key derived from it.
struct Ed25519KeyPair {
  std::array<std::uint8_t, kEd25519SeedSize> Seed{};
  std::array<std::uint8_t, 32> PublicKey{};
};

// A fresh key pair from the operating system's random source (RtlGenRandom on Windows,
// getrandom on Linux).
[[nodiscard]] Result<Ed25519KeyPair> generateEd25519Key();

// The key pair whose private key is `seed`; the same seed always gives the same pair.
[[nodiscard]] Result<Ed25519KeyPair> ed25519KeyFromSeed(
    std::span<const std::uint8_t, kEd25519SeedSize> seed);

// The 64-byte pure Ed25519 signature (R then S) of `message`, made with the key derived from
// `key.Seed`; fails when `key.PublicKey` is not that seed's public key.
[[nodiscard]] Result<std::array<std::uint8_t, 64>> signEd25519(
    const Ed25519KeyPair& key, std::span<const std::uint8_t> message);

}  // namespace qolu
