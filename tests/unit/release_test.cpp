/*
 * Checks the release rules through native, validate and matchesVersionPattern. The tables for
 * validate start each case from a fresh test::sampleRelease and apply one change through a
 * function pointer, so that change alone decides between acceptance and the mismatch text. The
 * version matcher is also compared with std::regex over generated texts, and its result during
 * static initialisation is kept in a constant that the last test reads.
 */
#include "portable/update/release.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/sample_records.h"

namespace qolu {
namespace {

// validate gives this one text for each rule tested here, so a failing case is told apart by its
// trace name and not by its message.
constexpr char kMismatch[] = "更新描述与本产品、通道或文件规格不符";
// Evaluated during the dynamic initialisation of this file, before main.
const bool kMatchedDuringStaticInitialisation =
    matchesVersionPattern("1.2.3-native.4") && !matchesVersionPattern("1.2.3-native.4\n");

// Nothing is required before the marker, but at least one byte must follow it: "1.0.0-native."
// ends right at the marker and is not native.
TEST(Native, FindsTheMarkerFollowedByAtLeastOneByte) {
  struct Case {
    std::string version;
    bool native;
  };
  const Case kCases[] = {
      {"1.0.0-native.1", true},
      {"-native.1", true},  // native, although it fails the version pattern
      {"1.0.0-native.", false},
      {"1.0.0-native", false},
      {"1.0.0-Native.1", false},
      {"1.0.0-native.-native.", true},  // the first marker counts, and bytes follow it
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    Release release;
    release.Version = c.version;
    EXPECT_EQ(native(release), c.native);
  }
}

TEST(Validate, AcceptsAGoodRelease) { EXPECT_TRUE(validate(test::sampleRelease(), "stable")); }

// These cases mean something only while the unchanged sample passes, which AcceptsAGoodRelease
// checks; otherwise a rejection could come from a field the case never touched.
TEST(Validate, EachRuleRejects) {
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(Release&);
    // Cases that leave this out are validated for "stable"; "other channel" keeps the record as it
    // is and changes the expectation instead.
    std::string expectedChannel = "stable";
  };
  // Several cases sit one step outside a bound: 536870913 is 512 * 1024 * 1024 + 1, and index 63
  // is the last of the 64 digest characters. The NUL case passes the length 7 explicitly, because
  // a string built from the bare literal would end at "stable".
  const Case kCases[] = {
      {"other product", [](Release& r) { r.Product = "com.zeplorin.qolutolvo.basiC"; }},
      {"product with suffix", [](Release& r) { r.Product += "x"; }},
      {"other platform", [](Release& r) { r.Platform = "windows-arm64"; }},
      {"capital channel", [](Release& r) { r.Channel = "Stable"; }},
      {"channel with a NUL", [](Release& r) { r.Channel = std::string("stable\0", 7); }},
      {"other channel", [](Release&) {}, "preview"},
      {"revision 0", [](Release& r) { r.Revision = 0; }},
      {"empty version", [](Release& r) { r.Version = ""; }},
      {"version of 65", [](Release& r) { r.Version = std::string(65, 'a'); }},
      {"version with a plus", [](Release& r) { r.Version = "1.0+native.1"; }},
      {"version starting with a dot", [](Release& r) { r.Version = ".1"; }},
      {"version starting with a hyphen", [](Release& r) { r.Version = "-native.1"; }},
      {"version with a space", [](Release& r) { r.Version = "1.0 -native.1"; }},
      {"version ending in a line break", [](Release& r) { r.Version = "1.0-native.1\n"; }},
      {"size 63", [](Release& r) { r.Size = 63; }},
      {"size above 512 MiB", [](Release& r) { r.Size = 536870913; }},
      {"size -1", [](Release& r) { r.Size = -1; }},
      {"digest with capital A", [](Release& r) { r.SHA256[10] = 'A'; }},
      {"digest with capital F", [](Release& r) { r.SHA256[63] = 'F'; }},
      {"digest of 63", [](Release& r) { r.SHA256.pop_back(); }},
      {"digest of 65", [](Release& r) { r.SHA256 += "0"; }},
      {"digest with g", [](Release& r) { r.SHA256[0] = 'g'; }},
      {"empty digest", [](Release& r) { r.SHA256.clear(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Release release = test::sampleRelease();
    c.change(release);
    const Status status = validate(release, c.expectedChannel);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), kMismatch);
  }
}

// The accepted side of the bounds in EachRuleRejects: version length 64 against 65, size 64
// against 63, and 536870912 against 536870913.
TEST(Validate, BoundaryValuesPass) {
  struct Case {
    std::string name;
    void (*change)(Release&);
  };
  const Case kCases[] = {
      {"one-character version", [](Release& r) { r.Version = "1"; }},
      {"version of 64", [](Release& r) { r.Version = "a" + std::string(63, '-'); }},
      {"version of every allowed character", [](Release& r) { r.Version = "Zz09._-"; }},
      {"size 64", [](Release& r) { r.Size = 64; }},
      {"size 512 MiB", [](Release& r) { r.Size = 536870912; }},
      {"largest revision", [](Release& r) { r.Revision = 4294967295u; }},
      {"preview channel expected", [](Release& r) { r.Channel = "preview"; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Release release = test::sampleRelease();
    c.change(release);
    // The record's own channel is the expected one, so the preview case agrees on both sides.
    EXPECT_TRUE(validate(release, release.Channel));
  }
}

// The matcher is compared with the pattern as a regular expression over every text of up to three
// characters from a mixed alphabet, and over random texts around the length bound.
TEST(VersionPattern, AgreesWithTheRegularExpression) {
  // One leading character plus up to 63 more gives the length bound of 64.
  const std::regex pattern("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$");
  // Holds the direct neighbours of the allowed ranges, such as "/" and ":" around the digits, "@"
  // and "[" around the capitals, "`" and "{" around the small letters, to expose a range that is
  // off by one. The NUL is added as a separate string because a literal would end at it.
  const std::string alphabet =
      std::string("aZ09._-+ /:@[`{~\n\x7F") + "\x80\xC3\xFF" + std::string(1, '\0');
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1; length <= 3; ++length) {
    // Fixed before the inner loop, which appends to the same vector. With 22 characters the passes
    // leave 1 + 22 + 484 + 10648 = 11155 texts.
    const std::size_t before = texts.size();
    for (std::size_t i = 0; i < before; ++i) {
      // Extends just the texts of the previous length; extending shorter ones again would add
      // duplicates.
      if (texts[i].size() != length - 1) continue;
      for (const char c : alphabet) texts.push_back(texts[i] + c);
    }
  }
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 4000; ++i) {
    // Lengths run from 60 to 67, on both sides of the bound of 64.
    const std::size_t length = 60 + random() % 8;
    std::string text;
    for (std::size_t j = 0; j < length; ++j) {
      // Mostly allowed characters, so that long texts match often enough.
      const std::string_view pool = random() % 50 == 0 ? std::string_view(alphabet) : "aZ09._-";
      text.push_back(pool[random() % pool.size()]);
    }
    texts.push_back(text);
  }
  int matching = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    const bool expected = std::regex_match(text, pattern);
    EXPECT_EQ(matchesVersionPattern(text), expected);
    matching += expected;
  }
  // Agreement would prove little if both sides rejected everything, so a minimum of matches is
  // required.
  EXPECT_GT(matching, 100);
}

// The constant was computed before main; a matcher that needed a static object not yet constructed
// could have given a wrong answer there.
TEST(VersionPattern, IsUsableWhileOtherStaticObjectsAreInitialised) {
  EXPECT_TRUE(kMatchedDuringStaticInitialisation);
}

}  // namespace
}  // namespace qolu
