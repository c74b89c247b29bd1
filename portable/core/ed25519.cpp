#include "portable/core/ed25519.h"

#include <sodium.h>

namespace qolu {

static_assert(kEd25519PublicKeySize == crypto_sign_ed25519_PUBLICKEYBYTES);
static_assert(kEd25519SignatureSize == crypto_sign_ed25519_BYTES);

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize)
    return false;
  // libsodium refuses by itself what a lenient verifier would let through: S not below the group
  // order (a second signature made from the first without the key), keys and R of small order
  // (which verify messages nobody signed) and non-canonical encodings of the key. It decodes any
  // 32 bytes safely, so no key needs screening before it is handed over.
  //
  // No sodium_init: it prepares the random source and picks run-time implementations of other
  // primitives, and verification uses neither (its arithmetic and SHA-512 are fixed when the
  // library is built). Calling it would link all of those implementations into the launcher.
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(),
                                             publicKey.data()) == 0;
}

}  // namespace qolu
