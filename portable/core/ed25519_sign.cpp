#include "portable/core/ed25519_sign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

namespace qolu {
namespace {

// Initialises libsodium on the first call, from any thread (sodium_init is safe to call
// concurrently); its random source among others. Aborts when the library cannot initialise,
// since no key made then could be trusted.
void prepareSodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();
    return true;
  }();
  (void)ready;
}

static_assert(kEd25519SeedSize == crypto_sign_SEEDBYTES);

// libsodium's secret key: the seed followed by its public key. Wiped when it goes out of scope,
// so no copy of the private key outlives the call that needed it.
struct SecretKey {
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> Bytes{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> PublicKey{};
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

// Fills `key` from `seed`; cannot fail, since any 32 bytes are a valid private key.
void deriveFrom(std::span<const std::uint8_t, kEd25519SeedSize> seed, SecretKey& key) {
  prepareSodium();
  crypto_sign_seed_keypair(key.PublicKey.data(), key.Bytes.data(), seed.data());
}

}  // namespace

Result<Ed25519KeyPair> ed25519KeyFromSeed(std::span<const std::uint8_t, kEd25519SeedSize> seed) {
  SecretKey key;
  deriveFrom(seed, key);
  Ed25519KeyPair pair;
  std::copy(seed.begin(), seed.end(), pair.Seed.begin());
  pair.PublicKey = key.PublicKey;
  return pair;
}

Result<Ed25519KeyPair> generateEd25519Key() {
  prepareSodium();
  std::array<std::uint8_t, kEd25519SeedSize> seed{};
  // randombytes_buf takes the system's random source directly; it ends the process rather than
  // return fewer random bytes than asked for.
  randombytes_buf(seed.data(), seed.size());
  auto pair = ed25519KeyFromSeed(seed);
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

Result<std::array<std::uint8_t, 64>> signEd25519(const Ed25519KeyPair& key,
                                                 std::span<const std::uint8_t> message) {
  SecretKey secret;
  deriveFrom(key.Seed, secret);
  // A signature made with another public key than the seed's own would verify under neither.
  if (secret.PublicKey != key.PublicKey)
    return fail("Ed25519: the public key does not belong to the private key");
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       secret.Bytes.data());
  return signature;
}

}  // namespace qolu
