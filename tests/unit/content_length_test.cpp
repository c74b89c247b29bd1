// What a Content-Length header's text declares: only a plain decimal number within 63 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "portable/core/content_length.h"

namespace qolu {
namespace {

TEST(DeclaredLength, OnlyPlainDecimalNumbersWithin63BitsDeclareALength) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> declared;
  };
  const Case kCases[] = {
      {"0", 0},
      {"11", 11},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-1", std::nullopt},
      {" 5", std::nullopt},
      {"12x", std::nullopt},
      {"eleven", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(declaredLength(c.text), c.declared);
  }
}

}  // namespace
}  // namespace qolu
