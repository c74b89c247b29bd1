// Verifies arbitrary keys, signatures and messages: verification never ends the process, whatever
// the 32 bytes of the key, and never accepts a signature whose S half is not below the group order
// or whose key or R is of small order. An input is the key, the signature and the message, in
// this order; the seed corpus holds valid RFC 8032 signatures, so that mutations start from the
// accepting path, a forgery whose R is of small order and a key whose x is 2.
#include <cstddef>
#include <cstdint>
#include <span>

#include "portable/core/ed25519.h"
#include "portable/core/ed25519_encoding.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 96) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const auto key = input.first<32>();
  const auto signature = input.subspan(32, 64);
  const auto message = input.subspan(96);
  const bool accepted = qolu::verifyEd25519(key, message, signature);
  if (accepted) {
    check(qolu::isBelowGroupOrder(std::span<const std::uint8_t, 32>(signature.data() + 32, 32)));
    check(!qolu::isSmallOrderEd25519Key(key));
    check(!qolu::isSmallOrderEd25519Key(signature.first<32>()));
  }
  return 0;
}
