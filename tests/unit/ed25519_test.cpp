#include "portable/core/ed25519.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "portable/core/ed25519_encoding.h"
#include "portable/core/ed25519_sign.h"
#include "portable/core/hex.h"
#include "tests/support/hostile_keys.h"

namespace qolu {
namespace {

std::vector<std::uint8_t> bytes(std::string_view hex) {
  auto decoded = decodeHex(hex);
  EXPECT_TRUE(decoded.has_value()) << hex;
  return decoded.value_or(std::vector<std::uint8_t>{});
}

std::array<std::uint8_t, 32> key32(std::string_view hex) {
  std::array<std::uint8_t, 32> out{};
  const auto decoded = bytes(hex);
  std::copy_n(decoded.begin(), std::min(decoded.size(), out.size()), out.begin());
  return out;
}

struct Vector {
  const char* name;
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1.
const Vector kRfc8032[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

TEST(Ed25519, Rfc8032VectorsDeriveSignAndVerify) {
  for (const Vector& v : kRfc8032) {
    SCOPED_TRACE(v.name);
    const auto pair = ed25519KeyFromSeed(key32(v.seed));
    ASSERT_TRUE(pair.has_value()) << pair.error().text();
    EXPECT_EQ(hexLower(pair->PublicKey), v.publicKey);
    const auto message = bytes(v.message);
    const auto signature = signEd25519(*pair, message);
    ASSERT_TRUE(signature.has_value()) << signature.error().text();
    EXPECT_EQ(hexLower(*signature), v.signature);
    EXPECT_TRUE(verifyEd25519(bytes(v.publicKey), message, bytes(v.signature)));
  }
}

TEST(Ed25519, AnyChangedByteFails) {
  const Vector& v = kRfc8032[2];
  const auto key = bytes(v.publicKey);
  const auto message = bytes(v.message);
  const auto signature = bytes(v.signature);
  for (std::size_t i = 0; i < signature.size(); ++i) {
    auto changed = signature;
    changed[i] ^= 0x01;
    EXPECT_FALSE(verifyEd25519(key, message, changed)) << "signature byte " << i;
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto changed = key;
    changed[i] ^= 0x01;
    EXPECT_FALSE(verifyEd25519(changed, message, signature)) << "key byte " << i;
  }
  for (std::size_t i = 0; i < message.size(); ++i) {
    auto changed = message;
    changed[i] ^= 0x01;
    EXPECT_FALSE(verifyEd25519(key, changed, signature)) << "message byte " << i;
  }
  auto longer = message;
  longer.push_back(0);
  EXPECT_FALSE(verifyEd25519(key, longer, signature));
  EXPECT_FALSE(verifyEd25519(key, std::span(message).first(1), signature));
}

TEST(Ed25519, WrongLengthsFail) {
  const Vector& v = kRfc8032[1];
  const auto key = bytes(v.publicKey);
  const auto message = bytes(v.message);
  auto signature = bytes(v.signature);
  EXPECT_FALSE(verifyEd25519(key, message, std::span(signature).first(63)));
  signature.push_back(0);
  EXPECT_FALSE(verifyEd25519(key, message, signature));
  signature.pop_back();
  EXPECT_FALSE(verifyEd25519(std::span(key).first(31), message, signature));
  auto longKey = key;
  longKey.push_back(0);
  EXPECT_FALSE(verifyEd25519(longKey, message, signature));
  EXPECT_FALSE(verifyEd25519(key, message, {}));
}

// S + L is the same scalar modulo L, so a verifier that reduces S accepts it: a second valid
// signature made from the first without the key.
TEST(Ed25519, ScalarNotBelowGroupOrderIsRefused) {
  const auto order = key32("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  const Vector& v = kRfc8032[0];
  auto signature = bytes(v.signature);
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verifyEd25519(bytes(v.publicKey), bytes(v.message), signature));

  auto belowOrder = order;
  belowOrder[0] -= 1;
  auto aboveOrder = order;
  aboveOrder[0] += 1;
  EXPECT_TRUE(isBelowGroupOrder(belowOrder));
  EXPECT_FALSE(isBelowGroupOrder(order));
  EXPECT_FALSE(isBelowGroupOrder(aboveOrder));
  EXPECT_TRUE(
      isBelowGroupOrder(key32("0000000000000000000000000000000000000000000000000000000000000000")));
  EXPECT_FALSE(
      isBelowGroupOrder(key32("00000000000000000000000000000000000000000000000000000000000000ff")));
}

// The encodings of the eight points whose order divides 8: canonical ones with either sign bit,
// and those whose y is written unreduced (p and p + 1 stand for 0 and 1).
const char* const kSmallOrderKeys[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",  // neutral point
    "0100000000000000000000000000000000000000000000000000000000000080",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    "0000000000000000000000000000000000000000000000000000000000000080",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
};

TEST(Ed25519, SmallOrderKeysFail) {
  const auto signature = bytes(kRfc8032[0].signature);
  for (const char* hex : kSmallOrderKeys) {
    SCOPED_TRACE(hex);
    const auto key = key32(hex);
    EXPECT_TRUE(isSmallOrderEd25519Key(key));
    EXPECT_FALSE(verifyEd25519(key, {}, signature));
  }
  for (const Vector& v : kRfc8032)
    EXPECT_FALSE(isSmallOrderEd25519Key(key32(v.publicKey))) << v.name;
}

// R the neutral point, the key the base point B and S = SHA-512(R || B || "Test") mod L: then
// [S]B - [k]B is the neutral point, so the cofactorless equation holds and a verifier that does not
// refuse an R of small order accepts this signature, made without any private key.
// (OpenSSL 3.0 accepts it.)
TEST(Ed25519, SmallOrderRIsRefused) {
  constexpr char kBasePoint[] = "5866666666666666666666666666666666666666666666666666666666666666";
  const auto signature = bytes(
      "0100000000000000000000000000000000000000000000000000000000000000"
      "9e007bacdec7662a9f7bac2c66b9b1341b89ac313195992a5b15239e24603509");
  ASSERT_FALSE(isSmallOrderEd25519Key(key32(kBasePoint)));
  EXPECT_FALSE(verifyEd25519(bytes(kBasePoint), bytes("54657374"), signature));
}

TEST(Ed25519, HostileKeysFail) {
  const auto signature = bytes(kRfc8032[1].signature);
  for (const test::HostileKey& key : test::kHostileKeys) {
    SCOPED_TRACE(key.Name);
    EXPECT_FALSE(verifyEd25519(key32(key.Hex), bytes(kRfc8032[1].message), signature));
  }
}

// y written unreduced (p + 2 up to 2^255 - 1, either sign bit) is not a valid encoding under RFC
// 8032 section 5.1.3, whether or not y - p is a point's y.
TEST(Ed25519, NonCanonicalKeysFail) {
  const auto signature = bytes(kRfc8032[0].signature);
  for (int low = 0xef; low <= 0xff; ++low) {
    for (const std::uint8_t top : {std::uint8_t{0x7f}, std::uint8_t{0xff}}) {
      std::array<std::uint8_t, 32> key{};
      key.fill(0xff);
      key[0] = static_cast<std::uint8_t>(low);
      key[31] = top;
      SCOPED_TRACE(hexLower(key));
      EXPECT_FALSE(verifyEd25519(key, bytes(kRfc8032[0].message), signature));
    }
  }
}

TEST(Ed25519, GeneratedKeysSignAndVerify) {
  const auto first = generateEd25519Key();
  const auto second = generateEd25519Key();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_NE(first->Seed, second->Seed);
  const auto again = ed25519KeyFromSeed(first->Seed);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->PublicKey, first->PublicKey);
  // Messages of many lengths, so that signatures whose halves end or begin in zero bytes come up.
  for (std::size_t length = 0; length < 200; ++length) {
    const std::vector<std::uint8_t> message(length, static_cast<std::uint8_t>(length));
    const auto signature = signEd25519(*first, message);
    ASSERT_TRUE(signature.has_value()) << signature.error().text();
    EXPECT_TRUE(verifyEd25519(first->PublicKey, message, *signature)) << length;
    EXPECT_FALSE(verifyEd25519(second->PublicKey, message, *signature)) << length;
  }
}

// Project Wycheproof's Ed25519 verification vectors, as Debian ships them.
std::string wycheproofPath() {
#ifdef _WIN32
  return "Z:\\usr\\share\\gocode\\src\\github."
         "com\\cloudflare\\circl\\sign\\ed25519\\testdata\\wycheproof_Ed25519.json";
#else
  return "/usr/share/gocode/src/github.com/cloudflare/circl/sign/ed25519/testdata/"
         "wycheproof_Ed25519.json";
#endif
}

struct WycheproofCase {
  int id = 0;
  std::string key;
  std::string message;
  std::string signature;
  bool valid = false;
};

// The value of `"name" : "text"` or `"name" : 123` on a line of the file, which writes one member
// per line.
std::optional<std::string> member(const std::string& line, std::string_view name) {
  const std::string prefix = "\"" + std::string(name) + "\" : ";
  const auto at = line.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  std::string value = line.substr(at + prefix.size());
  while (!value.empty() && (value.back() == ',' || value.back() == '\r')) value.pop_back();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

struct WycheproofFile {
  int declaredTests = 0;
  std::vector<WycheproofCase> cases;
};

WycheproofFile readWycheproof(std::istream& in) {
  WycheproofFile file;
  std::string groupKey;
  WycheproofCase current;
  for (std::string line; std::getline(in, line);) {
    if (auto v = member(line, "numberOfTests")) file.declaredTests = std::stoi(*v);
    if (auto v = member(line, "pk")) groupKey = *v;
    if (auto v = member(line, "tcId"))
      current = WycheproofCase{.id = std::stoi(*v), .key = groupKey};
    if (auto v = member(line, "msg")) current.message = *v;
    if (auto v = member(line, "sig")) current.signature = *v;
    if (auto v = member(line, "result")) {
      current.valid = *v == "valid";
      file.cases.push_back(current);
    }
  }
  return file;
}

TEST(Ed25519, AgreesWithWycheproofCaseByCase) {
  std::ifstream in(wycheproofPath(), std::ios::binary);
  if (!in) GTEST_SKIP() << "no Wycheproof vectors at " << wycheproofPath();
  const WycheproofFile file = readWycheproof(in);
  ASSERT_GT(file.declaredTests, 0);
  ASSERT_EQ(file.cases.size(), static_cast<std::size_t>(file.declaredTests));
  for (const WycheproofCase& c : file.cases) {
    SCOPED_TRACE("tcId " + std::to_string(c.id));
    EXPECT_EQ(verifyEd25519(bytes(c.key), bytes(c.message), bytes(c.signature)), c.valid);
  }
}

}  // namespace
}  // namespace qolu
