#include "portable/core/sha256.h"

#include <gcrypt.h>

#include <cstdlib>
#include <cstring>

#include "portable/core/gcrypt_setup.h"
#include "portable/core/hex.h"

namespace qolu {
namespace {

gcry_md_hd_t handleOf(void* state) { return static_cast<gcry_md_hd_t>(state); }

}  // namespace

Sha256::Sha256() : state_(nullptr) {
  prepareGcrypt();
  gcry_md_hd_t handle = nullptr;
  // Opening a plain SHA-256 context fails only when memory runs out, which libgcrypt itself
  // treats as fatal elsewhere; a hash that silently hashed nothing would be far worse.
  if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0) std::abort();
  state_ = handle;
}

Sha256::~Sha256() { gcry_md_close(handleOf(state_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) gcry_md_write(handleOf(state_), bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  const unsigned char* result = gcry_md_read(handleOf(state_), GCRY_MD_SHA256);
  std::memcpy(digest.data(), result, digest.size());
  return digest;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return hexLower(hash.finish());
}

}  // namespace qolu
