#include <gtest/gtest.h>

#include <string>

#include "portable/update/release.h"
#include "tests/support/sample_records.h"

namespace qolu {
namespace {

const char kDocument[] =
    R"({"feed":"https://updates.example.test/qolu/","public_key":)"
    R"("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=","seed":{)"
    R"("product":"com.zeplorin.qolutolvo.basic","platform":"windows-amd64","channel":"stable",)"
    R"("revision":26,"version":"1.4.2-native.26","size":11475968,)"
    R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}})";

TEST(ConfigDecode, DecodesTheCompactDocument) {
  const auto config = decodeConfig(kDocument);
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(*config, test::sampleConfig());
  EXPECT_TRUE(Validate(*config));
}

TEST(ConfigDecode, IgnoresUnknownKeysAtEveryLevel) {
  const auto config = decodeConfig(
      R"({"comment":"x","feed":"f","extra":{"seed":{"revision":9}},"list":[1,{"a":[]}],)"
      R"("seed":{"revision":4,"notes":[null,true],"origin":{"size":1}}})");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->Feed, "f");
  EXPECT_EQ(config->Seed.Revision, 4u);
  EXPECT_EQ(config->Seed.Size, 0);
}

TEST(ConfigDecode, KeysMatchWithoutRegardToLetterCase) {
  const auto config = decodeConfig(
      "{\"FEED\":\"f\",\"Public_\xE2\x84\xAA"
      "ey\":\"k\",\"SEED\":{\"ReViSiOn\":5,\"SHA256\":\"d\"}}");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->Feed, "f");
  EXPECT_EQ(config->PublicKey, "k");
  EXPECT_EQ(config->Seed.Revision, 5u);
  EXPECT_EQ(config->Seed.SHA256, "d");
}

TEST(ConfigDecode, MissingKeysLeaveFieldsEmpty) {
  const auto config = decodeConfig(R"({"seed":{"channel":"stable"}})");
  ASSERT_TRUE(config) << config.error().text();
  Config expected;
  expected.Seed.Channel = "stable";
  EXPECT_EQ(*config, expected);
}

TEST(ConfigDecode, TopLevelNullAndSeedNullGiveEmptyRecords) {
  const auto empty = decodeConfig("null");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Config{});
  const auto seedless = decodeConfig(R"({"feed":"f","seed":null})");
  ASSERT_TRUE(seedless);
  EXPECT_EQ(seedless->Seed, Release{});
}

TEST(ConfigDecode, RepeatedSeedObjectsAreStoredInTurn) {
  const auto config =
      decodeConfig(R"({"seed":{"revision":1,"size":10},"seed":{"size":20,"version":"v"}})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->Seed.Revision, 1u);
  EXPECT_EQ(config->Seed.Size, 20);
  EXPECT_EQ(config->Seed.Version, "v");
}

TEST(ConfigDecode, Failures) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const Case kCases[] = {
      {"empty", "", "EOF"},
      {"white space", "\r\n ", "EOF"},
      {"text after the object", R"({"feed":"f"} x)", "JSON 包含多余数据"},
      {"second object", R"({"feed":"f"}{"feed":"g"})", "JSON 包含多余数据"},
      {"unfinished", R"({"feed":"f")", "unexpected end of JSON input"},
      {"trailing comma", R"({"feed":"f",})", "JSON syntax error at byte 12"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "JSON syntax error at byte 0"},
      {"feed as number", R"({"feed":1})",
       "JSON field \"feed\" expects a string, found the number 1"},
      {"seed as text", R"({"seed":"x"})", "JSON field \"seed\" expects an object, found a string"},
      {"seed as array", R"({"seed":[]})", "JSON field \"seed\" expects an object, found an array"},
      {"revision too large", R"({"seed":{"revision":4294967296}})",
       "JSON field \"seed.revision\" expects an unsigned 32-bit integer, found the number "
       "4294967296"},
      {"revision as text", R"({"seed":{"revision":"26"}})",
       "JSON field \"seed.revision\" expects an unsigned 32-bit integer, found a string"},
      {"fractional size", R"({"seed":{"size":11475968.0}})",
       "JSON field \"seed.size\" expects a signed 64-bit integer, found the number 11475968.0"},
      {"top-level array", "[]", "JSON document expects an object, found an array"},
      {"first of two type errors", R"({"seed":{"size":"1"},"feed":2})",
       "JSON field \"seed.size\" expects a signed 64-bit integer, found a string"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto config = decodeConfig(c.text);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().text(), c.error);
  }
}

TEST(ConfigDecode, InvalidUtf8IsReplaced) {
  const auto config = decodeConfig("{\"feed\":\"https://h/\xFF/\"}");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->Feed, "https://h/\xEF\xBF\xBD/");
}

}  // namespace
}  // namespace qolu
