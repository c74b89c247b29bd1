#include "portable/core/ed25519_sign.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "portable/core/gcrypt_setup.h"
#include "portable/core/gcrypt_sexp.h"

namespace qolu {
namespace {

struct ContextRelease {
  void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
struct MpiRelease {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};

Error gcryptError(std::string_view what, gcry_error_t code) {
  return Error::message(std::string(what) + ": " + gcry_strerror(code));
}

// The data of the first sub-list named `token` inside `sexp`, required to be exactly `out.size()`
// bytes long.
Status copyToken(gcry_sexp_t sexp, const char* token, std::span<std::uint8_t> out) {
  const OwnedSexp found(gcry_sexp_find_token(sexp, token, 0));
  std::size_t length = 0;
  const char* data = found ? gcry_sexp_nth_data(found.get(), 1, &length) : nullptr;
  if (data == nullptr || length != out.size()) {
    return fail(std::string("Ed25519: libgcrypt gave no ") + std::to_string(out.size()) + "-byte " +
                token);
  }
  std::memcpy(out.data(), data, length);
  return {};
}

Result<OwnedSexp> privateKeySexp(std::span<const std::uint8_t, kEd25519SeedSize> seed) {
  gcry_sexp_t raw = nullptr;
  const gcry_error_t code =
      gcry_sexp_build(&raw, nullptr, "(private-key (ecc (curve Ed25519)(flags eddsa)(d %b)))",
                      static_cast<int>(seed.size()), seed.data());
  if (code != 0) return fail(gcryptError("Ed25519 private key", code));
  return OwnedSexp(raw);
}

}  // namespace

Result<Ed25519KeyPair> ed25519KeyFromSeed(std::span<const std::uint8_t, kEd25519SeedSize> seed) {
  prepareGcrypt();
  auto key = privateKeySexp(seed);
  if (!key) return fail(key.error());
  gcry_ctx_t rawContext = nullptr;
  if (const gcry_error_t code = gcry_mpi_ec_new(&rawContext, key->get(), nullptr); code != 0) {
    return fail(gcryptError("Ed25519 key", code));
  }
  const std::unique_ptr<gcry_context, ContextRelease> context(rawContext);
  // "q@eddsa" asks for the public point in its 32-byte EdDSA encoding, computed from d.
  const std::unique_ptr<gcry_mpi, MpiRelease> q(gcry_mpi_ec_get_mpi("q@eddsa", context.get(), 1));
  unsigned int bits = 0;
  const void* encoded = q ? gcry_mpi_get_opaque(q.get(), &bits) : nullptr;
  Ed25519KeyPair pair;
  if (encoded == nullptr || bits != pair.PublicKey.size() * 8) {
    return fail("Ed25519: libgcrypt gave no 32-byte public key");
  }
  std::copy(seed.begin(), seed.end(), pair.Seed.begin());
  std::memcpy(pair.PublicKey.data(), encoded, pair.PublicKey.size());
  return pair;
}

Result<Ed25519KeyPair> generateEd25519Key() {
  prepareGcrypt();
  gcry_sexp_t raw = nullptr;
  if (const gcry_error_t code =
          gcry_sexp_build(&raw, nullptr, "(genkey (ecc (curve Ed25519)(flags eddsa)))");
      code != 0) {
    return fail(gcryptError("Ed25519 key generation", code));
  }
  const OwnedSexp parameters(raw);
  if (const gcry_error_t code = gcry_pk_genkey(&raw, parameters.get()); code != 0) {
    return fail(gcryptError("Ed25519 key generation", code));
  }
  const OwnedSexp generated(raw);
  const OwnedSexp privateKey(gcry_sexp_find_token(generated.get(), "private-key", 0));
  if (!privateKey) return fail("Ed25519: libgcrypt gave no private key");
  std::array<std::uint8_t, kEd25519SeedSize> seed{};
  if (auto copied = copyToken(privateKey.get(), "d", seed); !copied) return fail(copied.error());
  std::array<std::uint8_t, 32> publicKey{};
  if (auto copied = copyToken(privateKey.get(), "q", publicKey); !copied)
    return fail(copied.error());
  // Deriving the pair again from the seed checks that the seed alone, which is all a key file
  // keeps, gives back the generated public key.
  auto pair = ed25519KeyFromSeed(seed);
  std::fill(seed.begin(), seed.end(), std::uint8_t{0});
  if (pair && pair->PublicKey != publicKey)
    return fail("Ed25519: generated key does not derive from its seed");
  return pair;
}

Result<std::array<std::uint8_t, 64>> signEd25519(const Ed25519KeyPair& key,
                                                 std::span<const std::uint8_t> message) {
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return fail("Ed25519: message too long");
  prepareGcrypt();
  gcry_sexp_t raw = nullptr;
  if (const gcry_error_t code = gcry_sexp_build(
          &raw, nullptr, "(private-key (ecc (curve Ed25519)(flags eddsa)(q %b)(d %b)))",
          static_cast<int>(key.PublicKey.size()), key.PublicKey.data(),
          static_cast<int>(key.Seed.size()), key.Seed.data());
      code != 0) {
    return fail(gcryptError("Ed25519 private key", code));
  }
  const OwnedSexp keySexp(raw);
  if (const gcry_error_t code =
          gcry_sexp_build(&raw, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                          static_cast<int>(message.size()), message.data());
      code != 0) {
    return fail(gcryptError("Ed25519 message", code));
  }
  const OwnedSexp dataSexp(raw);
  if (const gcry_error_t code = gcry_pk_sign(&raw, dataSexp.get(), keySexp.get()); code != 0) {
    return fail(gcryptError("Ed25519 signing", code));
  }
  const OwnedSexp signature(raw);
  std::array<std::uint8_t, 64> out{};
  if (auto copied = copyToken(signature.get(), "r", std::span(out).first<32>()); !copied)
    return fail(copied.error());
  if (auto copied = copyToken(signature.get(), "s", std::span(out).last<32>()); !copied)
    return fail(copied.error());
  return out;
}

}  // namespace qolu
