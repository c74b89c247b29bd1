#include "portable/core/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qolu {
namespace {

TEST(Hex, EncodesInLowerCase) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x09, 0x0A, 0x7F, 0x80, 0xAB, 0xFF};
  EXPECT_EQ(hexLower(bytes), "00090a7f80abff");
  EXPECT_EQ(hexLower({}), "");
}

TEST(Hex, Decoding) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: rejected
  };
  const Case kCases[] = {
      {"", std::vector<std::uint8_t>{}},
      {"00ff", std::vector<std::uint8_t>{0x00, 0xFF}},
      {"ABcd", std::vector<std::uint8_t>{0xAB, 0xCD}},
      {"0", std::nullopt},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"g0", std::nullopt},
      {" 0", std::nullopt},
      {"0x", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeHex(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace qolu
