#include "portable/core/ed25519.h"

#include <algorithm>
#include <array>
#include <climits>

#include "portable/core/gcrypt_setup.h"
#include "portable/core/gcrypt_sexp.h"

namespace qolu {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// L, little-endian.
constexpr Bytes32 kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The y coordinates, reduced modulo p and little-endian, of the eight points whose order divides
// 8: y = 1 (the neutral point), y = p - 1 (order 2), y = 0 (the two points of order 4) and the
// two y values shared by the four points of order 8. Each y belongs to a point and its negation,
// which have the same order, so the sign bit does not matter.
constexpr std::array<Bytes32, 5> kSmallOrderY = {{
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x00},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
}};

// y taken from an encoding (sign bit cleared) and reduced modulo p = 2^255 - 19. The values from
// p to 2^255 - 1 are the only unreduced ones; they are p + 0 .. p + 18.
Bytes32 reducedY(std::span<const std::uint8_t, 32> encoding) {
  Bytes32 y;
  std::copy(encoding.begin(), encoding.end(), y.begin());
  y[31] &= 0x7f;
  const bool middleAllOnes =
      std::all_of(y.begin() + 1, y.begin() + 31, [](std::uint8_t b) { return b == 0xff; });
  if (y[31] == 0x7f && middleAllOnes && y[0] >= 0xed) {
    const std::uint8_t low = y[0] - 0xed;
    y.fill(0);
    y[0] = low;
  }
  return y;
}

// libgcrypt 1.10's field arithmetic for this curve requires four full 64-bit limbs and aborts the
// process ("mulm_25519: different sizes") while decoding a key whose y, sign bit cleared, is below
// 2^192, as it then takes fewer limbs. Such a y comes out of a real key generation with a chance
// of 2^-63, so refusing these keys costs nothing and keeps any configured key from ending the
// launcher.
bool hasShortY(std::span<const std::uint8_t, 32> encoding) {
  const auto top = encoding.subspan<24>();
  return std::all_of(top.begin(), top.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
         (top.back() & 0x7f) == 0;
}

}  // namespace

bool isSmallOrderEd25519Key(std::span<const std::uint8_t, kEd25519PublicKeySize> key) {
  const Bytes32 y = reducedY(key);
  return std::find(kSmallOrderY.begin(), kSmallOrderY.end(), y) != kSmallOrderY.end();
}

bool isBelowGroupOrder(std::span<const std::uint8_t, 32> scalar) {
  for (std::size_t i = 32; i-- > 0;) {
    if (scalar[i] != kGroupOrder[i]) return scalar[i] < kGroupOrder[i];
  }
  return false;  // equal to L
}

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize)
    return false;
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const auto key = publicKey.first<kEd25519PublicKeySize>();
  const auto r = signature.first<32>();
  const auto s = signature.last<32>();
  // libgcrypt 1.10 accepts S + L in place of S, which would make signatures malleable, does not
  // refuse keys of small order, and aborts the whole process on some keys (among them those with
  // x = 0); all of these are refused here before it is called.
  if (!isBelowGroupOrder(s) || isSmallOrderEd25519Key(key) || hasShortY(key)) return false;

  prepareGcrypt();
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0) {
    return false;
  }
  const OwnedSexp keySexp(raw);
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b)(s %b)))", static_cast<int>(r.size()),
                      r.data(), static_cast<int>(s.size()), s.data()) != 0) {
    return false;
  }
  const OwnedSexp sigSexp(raw);
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  const OwnedSexp dataSexp(raw);
  return gcry_pk_verify(sigSexp.get(), dataSexp.get(), keySexp.get()) == 0;
}

}  // namespace qolu
