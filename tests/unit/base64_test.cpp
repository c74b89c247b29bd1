#include "portable/core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "tests/support/byte_text.h"

namespace qolu {
namespace {

using test::bytesOf;

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> kVectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : kVectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(encodeBase64(bytesOf(plain)), encoded);
    EXPECT_EQ(decodeBase64(encoded), bytesOf(plain));
  }
}

TEST(Base64, RoundTripsEveryByteValueAndUsesBothSpecialDigits) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  const std::string encoded = encodeBase64(all);
  EXPECT_NE(encoded.find('+'), std::string::npos);
  EXPECT_NE(encoded.find('/'), std::string::npos);
  EXPECT_EQ(decodeBase64(encoded), all);
}

TEST(Base64, Decoding) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> bytes;  // nullopt: rejected
  };
  const Case kCases[] = {
      {"line breaks anywhere", "Z\r\nm9\nvY\rg=\n=\r\n", "foob"},
      {"only line breaks", "\r\n", ""},
      {"unused low bits are not tested", "Zh==", "f"},
      {"unused low bits of one padding", "Zm9=", "fo"},
      {"special digits", "+/+/", "\xFB\xFF\xBF"},
      {"missing padding", "Zg", std::nullopt},
      {"half padding", "Zg=", std::nullopt},
      {"three paddings", "Z===", std::nullopt},
      {"four paddings", "====", std::nullopt},
      {"padding then data", "Zg==Zm9v", std::nullopt},
      {"padding inside a group", "Z=g=", std::nullopt},
      {"padding first", "=Zm9", std::nullopt},
      {"url alphabet minus", "Zm-v", std::nullopt},
      {"url alphabet underscore", "Zm_v", std::nullopt},
      {"space", "Zm9v Zm9v", std::nullopt},
      {"tab", "Zm9v\t", std::nullopt},
      {"NUL", std::string("Zm9v\0", 5), std::nullopt},
      {"non-ASCII", "Zm9\xC3\xA9", std::nullopt},
      {"extra digit", "Zm9vY", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeBase64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, bytesOf(*c.bytes));
    } else {
      EXPECT_FALSE(decoded.has_value());
    }
  }
}

}  // namespace
}  // namespace qolu
