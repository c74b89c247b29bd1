/*
 * Checks Validate on a whole Config: the seed's channel, the shape of the feed address, the feed
 * rule of that channel, the public key and finally the seed release. Cases start from a
 * configuration that passes and then change it, and the error text tells which check stopped the
 * call. Since the first failing check decides, the order of the checks is tested too.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "portable/update/release.h"
#include "tests/support/expect_status.h"
#include "tests/support/sample_records.h"

namespace qolu {
namespace {

// These texts tell the checks apart. The faults of the seed release share kMismatch, except for a
// version that is not native, which has its own text.
constexpr char kUnknownChannel[] = "未知更新通道";
constexpr char kBadFeed[] = "更新地址无效";
constexpr char kStableNeedsHttps[] = "正式更新地址必须使用 HTTPS";
constexpr char kPreviewNeedsLoopback[] = "预览通道只使用明确的本机回环地址";
constexpr char kBadKey[] = "发布公钥无效";
constexpr char kNotNative[] = "内置版本不属于 Native 客户端";
constexpr char kMismatch[] = "更新描述与本产品、通道或文件规格不符";

Config goodConfig(std::string channel = "stable") {
  Config config = test::sampleConfig();
  config.Seed.Channel = channel;
  if (channel == "preview") config.Feed = "http://127.0.0.1:8080/feed/";
  return config;
}

struct FeedCase {
  std::string feed;
  std::string error;  // empty: accepted
};

// Runs the complete Validate, so an accepted feed also depends on the key and seed from goodConfig
// being valid.
void expectFeeds(const std::string& channel, std::span<const FeedCase> cases) {
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << channel << " " << c.feed);
    Config config = goodConfig(channel);
    config.Feed = c.feed;
    const Status status = Validate(config);
    test::expectStatus(status, c.error);
  }
}

TEST(ValidateConfig, AcceptsGoodStableAndPreviewConfigurations) {
  EXPECT_TRUE(Validate(goodConfig("stable")));
  EXPECT_TRUE(Validate(goodConfig("preview")));
}

// A feed needs a scheme, a non-empty host and port and a final "/", and may have no user
// information, query or fragment, not even an empty one such as a bare "?" or "@". "/?a=/" ends in
// a slash and still fails because of its query. The shape is judged before the scheme, so "/feed/"
// gives kBadFeed and not kStableNeedsHttps.
TEST(ValidateConfig, FeedShape) {
  const FeedCase kCases[] = {
      {"https://updates.example.test/", ""},
      {"https://updates.example.test/a/b/", ""},
      {"HTTPS://updates.example.test/", ""},
      {"https://updates.example.test:8443/", ""},
      {"https://:443/", ""},  // a port alone is a non-empty host and port
      {"https://h/%41/", ""},
      {"https://updates.example.test/#", kBadFeed},  // the last character is not "/"
      {"https://updates.example.test", kBadFeed},
      {"https://updates.example.test/feed", kBadFeed},
      {"", kBadFeed},
      {"https://updates.example.test/?", kBadFeed},
      {"https://updates.example.test/?a=/", kBadFeed},
      {"https://updates.example.test/#x/", kBadFeed},
      {"https://updates.example.test/#/", kBadFeed},
      {"https://user@updates.example.test/", kBadFeed},
      {"https://@updates.example.test/", kBadFeed},
      {"https://user:pw@updates.example.test/", kBadFeed},
      {"https:///", kBadFeed},
      {"https:/updates.example.test/", kBadFeed},
      {"https:updates.example.test/", kBadFeed},
      {"/feed/", kBadFeed},
      {"https://updates.example.test/a\tb/", kBadFeed},
      {"https://updates.example.test/\x7F/", kBadFeed},
      {"https://updates.example.test/%4/", kBadFeed},
      {"https://updates.example.test/%zz/", kBadFeed},
      {"https://updates.example.test/%/", kBadFeed},
      {"https://updates example.test/", kBadFeed},
      {"https://updates.example.test:44x/", kBadFeed},
      {"https://[127.0.0.1/", kBadFeed},
      {"https://[::1]x/", kBadFeed},
      {":https://updates.example.test/", kBadFeed},
      {"://updates.example.test/", kBadFeed},
  };
  expectFeeds("stable", kCases);
}

// The stable rule looks at the scheme, not the host: loopback addresses pass with https, and an
// address without a scheme fails like http does.
TEST(ValidateConfig, StableFeedRule) {
  const FeedCase kCases[] = {
      {"http://updates.example.test/", kStableNeedsHttps},
      {"ftp://updates.example.test/", kStableNeedsHttps},
      {"//updates.example.test/", kStableNeedsHttps},
      {"https://127.0.0.1/", ""},
      {"https://[::1]:8443/", ""},
  };
  expectFeeds("stable", kCases);
}

TEST(ValidateConfig, PreviewFeedRule) {
  const FeedCase kCases[] = {
      {"http://127.0.0.1/", ""},
      {"https://127.0.0.1/", ""},
      {"HTTP://127.0.0.1:8080/feed/", ""},
      {"http://127.0.0.1:/", ""},
      {"http://[127.0.0.1]/", ""},
      {"http://[127.0.0.1]:9/", ""},
      {"http://localhost/", kPreviewNeedsLoopback},
      {"http://127.0.0.2/", kPreviewNeedsLoopback},
      {"http://127.0.0.01/", kPreviewNeedsLoopback},
      {"http://[::1]/", kPreviewNeedsLoopback},
      {"http://[::1]:80/", kPreviewNeedsLoopback},
      {"http://127.0.0.1.nip.test/", kPreviewNeedsLoopback},
      {"http://%31%32%37.0.0.1/", kPreviewNeedsLoopback},
      {"ftp://127.0.0.1/", kPreviewNeedsLoopback},
      {"//127.0.0.1/", kPreviewNeedsLoopback},
      {"http://127.0.0.1", kBadFeed},
      {"http://u@127.0.0.1/", kBadFeed},
  };
  expectFeeds("preview", kCases);
}

// Cases with several faults show which check comes first: channel, feed shape, feed rule, key,
// native version, then the rest of the seed.
TEST(ValidateConfig, ChecksRunInOrder) {
  struct Case {
    std::string name;
    void (*change)(Config&);
    std::string error;
  };
  // Base64 turns 31, 32 and 33 bytes alike into 44 characters, with two, one and no padding signs,
  // so the length of the text cannot reveal a wrong key size; the decoded length has to be
  // checked. The seed version "-native.1" counts as native but fails the version pattern, hence
  // kMismatch and not kNotNative.
  const Case kCases[] = {
      {"unknown channel before a malformed feed",
       [](Config& c) {
         c.Seed.Channel = "beta";
         c.Feed = "not a url";
       },
       kUnknownChannel},
      {"capital channel", [](Config& c) { c.Seed.Channel = "Stable"; }, kUnknownChannel},
      {"empty channel", [](Config& c) { c.Seed.Channel = ""; }, kUnknownChannel},
      {"malformed feed before a bad key",
       [](Config& c) {
         c.Feed = "https://h";
         c.PublicKey = "not base64";
       },
       kBadFeed},
      {"feed rule before a bad key",
       [](Config& c) {
         c.Feed = "http://h/";
         c.PublicKey = "not base64";
       },
       kStableNeedsHttps},
      {"key of 43 characters without padding",
       [](Config& c) { c.PublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo"; }, kBadKey},
      {"key of 31 bytes",
       [](Config& c) { c.PublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ=="; }, kBadKey},
      {"key of 33 bytes",
       [](Config& c) { c.PublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURoA"; }, kBadKey},
      {"key in the URL alphabet",
       [](Config& c) { c.PublicKey = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo="; }, kBadKey},
      {"empty key", [](Config& c) { c.PublicKey = ""; }, kBadKey},
      {"not native before other seed faults",
       [](Config& c) {
         c.Seed.Version = "1.4.2";
         c.Seed.Product = "other";
         c.Seed.Size = 0;
       },
       kNotNative},
      {"native seed with another product", [](Config& c) { c.Seed.Product = "other"; }, kMismatch},
      {"native seed with a bad version", [](Config& c) { c.Seed.Version = "-native.1"; },
       kMismatch},
      {"native seed of revision 0", [](Config& c) { c.Seed.Revision = 0; }, kMismatch},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that no change carries over into the next one.
    Config config = goodConfig();
    c.change(config);
    const Status status = Validate(config);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.error);
  }
}

// Line breaks inside or after the key are skipped in decoding, so a wrapped key still gives its 32
// bytes.
TEST(ValidateConfig, KeyWithLineBreaksInsideIsAccepted) {
  Config config = goodConfig();
  config.PublicKey = "11qYAYKxCrfVS/7TyWQH\r\nOg7hcvPapiMlrwIaaPcHURo=\n";
  EXPECT_TRUE(Validate(config));
}

}  // namespace
}  // namespace qolu
