#include "portable/update/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/base64.h"
#include "tests/support/manifest_signer.h"

namespace qolu {
namespace {

using test::envelopeOf;
using test::releaseJsonOf;
using test::signData;
using test::signedManifest;
using test::signedManifestOfData;
using test::testConfig;
using test::testRelease;

constexpr std::string_view kSignatureRefused = "发布签名未通过验证";
constexpr std::string_view kInvalidRelease = "无效发布: 更新描述与本产品、通道或文件规格不符";

std::string base64Of(std::string_view text) {
  return encodeBase64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The manifest's error text, or "" when it decodes.
std::string errorOf(std::string_view manifest, const Config& config = testConfig()) {
  const auto decoded = Decode(config, manifest);
  return decoded ? std::string() : decoded.error().text();
}

// A manifest padded with trailing white space to exactly `size` bytes.
std::string paddedTo(std::string manifest, std::size_t size) {
  manifest.resize(size, ' ');
  return manifest;
}

TEST(Decode, SignedReleaseDecodes) {
  const Release release = testRelease();
  const auto decoded = Decode(testConfig(), signedManifest(release));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  EXPECT_EQ(*decoded, release);
}

TEST(Decode, SigningContextIsTwentyNineCharactersAndAZeroByte) {
  const std::string_view context = signingContext();
  ASSERT_EQ(context.size(), 30u);
  EXPECT_EQ(context.back(), '\0');
  for (const char c : context.substr(0, 29)) EXPECT_TRUE(c > ' ' && c < 0x7f) << int(c);
}

TEST(Decode, SizeLimitComesBeforeParsing) {
  const std::string manifest = signedManifest(testRelease());
  EXPECT_EQ(errorOf(paddedTo(manifest, kManifestLimit)), "");
  EXPECT_EQ(errorOf(paddedTo(manifest, kManifestLimit + 1)), "更新清单过大");
  EXPECT_EQ(errorOf(std::string(kManifestLimit + 1, '{')), "更新清单过大");
}

TEST(Decode, EnvelopeDocumentRules) {
  const std::string manifest = signedManifest(testRelease());
  struct Case {
    std::string name;
    std::string manifest;
    std::string error;
  };
  const std::string data = base64Of(releaseJsonOf(testRelease()));
  const std::string signature = encodeBase64(signData(releaseJsonOf(testRelease())));
  const Case cases[] = {
      {"line break after", manifest + "\n", ""},
      {"white space around", " \t\r\n" + manifest + " \r\n\t", ""},
      {"second object", manifest + "{}", "JSON 包含多余数据"},
      {"stray character", manifest + " x", "JSON 包含多余数据"},
      {"unfinished value", manifest + "{\"data\":", "JSON 包含多余数据"},
      {"empty", "", "EOF"},
      {"white space only", " \n\t\r ", "EOF"},
      {"byte-order mark", "\xEF\xBB\xBF" + manifest, "JSON syntax error at byte 0"},
      {"third key", R"({"data":")" + data + R"(","signature":")" + signature + R"(","note":1})",
       R"(JSON key "note" selects no field)"},
      {"capitalised keys", R"({"DATA":")" + data + R"(","Signature":")" + signature + R"("})", ""},
      {"null top level", "null", std::string(kSignatureRefused)},
      {"array top level", "[]", "JSON document expects an object, found an array"},
      {"data without padding",
       R"({"data":")" + data.substr(0, data.find('=')) + R"(","signature":")" + signature + R"("})",
       R"(JSON field "data" is not padded standard base64)"},
      {"data broken by an escaped line feed",
       R"({"data":")" + data.substr(0, 8) + "\\n" + data.substr(8) + R"(","signature":")" +
           signature + R"("})",
       ""},
      {"repeated data key, last one counts",
       R"({"data":"AAAA","data":")" + data + R"(","signature":")" + signature + R"("})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.manifest), c.error);
  }
}

TEST(Decode, ByteFieldsAcceptArraysOfBytes) {
  const std::string data = releaseJsonOf(testRelease());
  const auto signature = signData(data);
  std::string array = "[";
  for (const std::uint8_t byte : signature) array += std::to_string(byte) + ",";
  array.back() = ']';
  EXPECT_EQ(errorOf(R"({"data":")" + base64Of(data) + R"(","signature":)" + array + "}"), "");
}

TEST(Decode, SignatureMustCoverContextAndData) {
  const std::string data = releaseJsonOf(testRelease());
  auto longer = signData(data);
  longer.push_back(0);
  const auto shorter = std::vector<std::uint8_t>(longer.begin(), longer.end() - 2);
  const std::string context(signingContext());
  const std::string contextWithoutZero = context.substr(0, context.size() - 1);
  // The same release with one more space in its JSON text: still valid JSON, other bytes.
  std::string spaced = data;
  spaced.insert(1, " ");
  struct Case {
    const char* name;
    std::string manifest;
  };
  const Case cases[] = {
      {"65 bytes", envelopeOf(data, longer)},
      {"63 bytes", envelopeOf(data, shorter)},
      {"no signature", envelopeOf(data, {})},
      {"over Data alone", envelopeOf(data, test::signRawMessage(data))},
      {"context without its zero byte",
       envelopeOf(data, test::signRawMessage(contextWithoutZero + data))},
      {"changed white space", envelopeOf(spaced, signData(data))},
      {"another release's signature",
       envelopeOf(data, signData(releaseJsonOf(test::testConfig().Seed)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.manifest), kSignatureRefused);
  }
  EXPECT_EQ(errorOf(envelopeOf(spaced, signData(spaced))), "");
}

TEST(Decode, EveryChangedByteOfDataIsRefused) {
  const std::string data = releaseJsonOf(testRelease());
  const auto signature = signData(data);
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::string changed = data;
    changed[i] ^= 0x20;
    EXPECT_EQ(errorOf(envelopeOf(changed, signature)), kSignatureRefused) << i;
  }
}

TEST(Decode, UnusableKeyReadsAsBadSignature) {
  const std::string manifest = signedManifest(testRelease());
  const std::string key = testConfig().PublicKey;
  const std::string keys[] = {
      "",
      key.substr(0, 43),                                  // padding missing
      encodeBase64(std::vector<std::uint8_t>(31, 7)),     // 31 bytes
      encodeBase64(std::vector<std::uint8_t>(33, 7)),     // 33 bytes
      "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",     // the neutral point
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",     // a point of order 4
      encodeBase64(std::vector<std::uint8_t>(32, 0xff)),  // not a point of the curve
  };
  for (const std::string& publicKey : keys) {
    SCOPED_TRACE(publicKey);
    Config config = testConfig();
    config.PublicKey = publicKey;
    EXPECT_EQ(errorOf(manifest, config), kSignatureRefused);
  }
}

TEST(Decode, SignedDataRules) {
  const Release release = testRelease();
  const std::string json = releaseJsonOf(release);
  const std::string body = json.substr(1, json.size() - 2);  // the members, without braces
  struct Case {
    std::string name;
    std::string data;
    std::string error;
  };
  const Case cases[] = {
      {"extra key", "{" + body + R"(,"notes":"x"})", R"(JSON key "notes" selects no field)"},
      {"capitalised key", R"({"PRODUCT":"x",)" + body + "}", ""},
      {"null", "null", std::string(kInvalidRelease)},
      {"empty object", "{}", std::string(kInvalidRelease)},
      {"trailing value", json + "{}", "JSON 包含多余数据"},
      {"revision as a string", "{" + body + R"(,"revision":"26"})",
       R"(JSON field "revision" expects an unsigned 32-bit integer, found a string)"},
      {"revision with a fraction", "{" + body + R"(,"revision":26.0})",
       R"(JSON field "revision" expects an unsigned 32-bit integer, found the number 26.0)"},
      {"negative revision", "{" + body + R"(,"revision":-1})",
       R"(JSON field "revision" expects an unsigned 32-bit integer, found the number -1)"},
      {"revision above 32 bits", "{" + body + R"(,"revision":4294967296})",
       R"(JSON field "revision" expects an unsigned 32-bit integer, found the number 4294967296)"},
      {"negative size", "{" + body + R"(,"size":-1})", std::string(kInvalidRelease)},
      {"size with an exponent", "{" + body + R"(,"size":4e3})",
       R"(JSON field "size" expects a signed 64-bit integer, found the number 4e3)"},
      {"channel preview", "{" + body + R"(,"channel":"preview"})", std::string(kInvalidRelease)},
      {"not native still decodes", "{" + body + R"(,"version":"1.2.0"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(signedManifestOfData(c.data)), c.error);
  }
}

TEST(Decode, RepeatedKeyInSignedDataLastOneWins) {
  const std::string json = releaseJsonOf(testRelease());
  const std::string data = json.substr(0, json.size() - 1) + R"(,"version":"2.0.0-native.27"})";
  const auto decoded = Decode(testConfig(), signedManifestOfData(data));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  EXPECT_EQ(decoded->Version, "2.0.0-native.27");
}

TEST(Decode, InvalidReleaseKeepsTheRuleErrorAsItsCause) {
  Release release = testRelease();
  release.Channel = "Stable";
  const auto decoded = Decode(testConfig(), signedManifest(release));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().text(), kInvalidRelease);
  ASSERT_NE(decoded.error().cause(), nullptr);
  EXPECT_EQ(decoded.error().cause()->text(), "更新描述与本产品、通道或文件规格不符");
}

TEST(Decode, ExpectedChannelIsTheSeeds) {
  Release release = testRelease();
  release.Channel = "preview";
  Config config = testConfig();
  EXPECT_EQ(errorOf(signedManifest(release), config), kInvalidRelease);
  config.Seed.Channel = "preview";
  EXPECT_EQ(errorOf(signedManifest(release), config), "");
}

}  // namespace
}  // namespace qolu
