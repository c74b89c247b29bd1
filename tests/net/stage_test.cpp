// Staging against the programmable feed server (a preview configuration whose feed is
// http://127.0.0.1:PORT/<session>/) and, end to end, against nginx over HTTPS.
#include "portable/update/store/stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "portable/update/store/startup_records.h"
#include "portable/update/store/verify.h"
#include "portable/win/winhttp_client.h"
#include "tests/net/feed_session_fixture.h"
#include "tests/net/feed_offer.h"
#include "tests/net/feed_session.h"
#include "tests/support/byte_text.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/utf8_path.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using namespace std::chrono_literals;
using test::FeedSession;
using test::RouteOptions;
using Clock = std::chrono::steady_clock;
using Staging = Result<std::optional<Release>>;

constexpr std::uint32_t kSeedRevision = 26;  // the revision of StagedStore's seed
constexpr auto kWellBeforeServer = 10s;      // the feed server stalls for a minute

using test::exeName;

using test::textOf;

// An HTTP client that raises the cancellation signal as soon as an executable's body has been
// read to its end: the client exits right after the download, before the receipt is written.
class CancelAfterDownload final : public HttpClient {
 public:
  CancelAfterDownload(std::shared_ptr<HttpClient> inner, std::stop_source cancel)
      : inner_(std::move(inner)), cancel_(std::move(cancel)) {}

  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                           std::stop_token token) override {
    auto response = inner_->get(url, headers, std::move(token));
    if (response && url.ends_with(".exe")) {
      response->Body = std::make_unique<Body>(std::move(response->Body), cancel_);
    }
    return response;
  }

 private:
  class Body final : public ByteSource {
   public:
    Body(std::unique_ptr<ByteSource> inner, std::stop_source cancel)
        : inner_(std::move(inner)), cancel_(std::move(cancel)) {}
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
      auto got = inner_->read(buffer);
      if (got && *got == 0) cancel_.request_stop();
      return got;
    }

   private:
    std::unique_ptr<ByteSource> inner_;
    std::stop_source cancel_;
  };

  std::shared_ptr<HttpClient> inner_;
  std::stop_source cancel_;
};

class StageTest : public test::FeedFixture {
 protected:
  void SetUp() override {
    FeedFixture::SetUp();
    if (HasFatalFailure()) return;
    store_ = test::overFeed(staged_.store(), feed().httpFeed(), HTTPClient());
    store_.Config.Seed.Channel = "preview";
    ASSERT_EQ(store_.Config.Seed.Revision, kSeedRevision);
  }

  // A preview release of `revision` with an image of its own (or of `tag`).
  Release release(std::uint32_t revision, const std::string& tag = "") {
    const std::string name = tag.empty() ? "r" + std::to_string(revision) : tag;
    Release made = staged_.releaseOf(revision, name, textOf(test::clientImage(name)));
    made.Channel = "preview";
    return made;
  }
  static std::string imageOf(const Release& release, const std::string& tag = "") {
    return textOf(test::clientImage(tag.empty() ? "r" + std::to_string(release.Revision) : tag));
  }

  // Publishes the release on the feed (latest.json and its executable); the manifest served.
  std::string offer(const Release& release, const std::string& tag = "") {
    const std::string manifest = test::signedManifest(release);
    EXPECT_TRUE(test::offerRelease(feed(), release, manifest, imageOf(release, tag)));
    return manifest;
  }

  Staging stage(std::uint32_t running, std::stop_token cancel = {}) {
    return Stage(store_, std::move(cancel), running);
  }

  int requests(const std::string& name) const { return feed().requestCount(name).value_or(-1); }

  static void expectNothingToDo(const Staging& staging) {
    ASSERT_TRUE(staging) << staging.error().text();
    EXPECT_FALSE(*staging);
  }
  static void expectStaged(const Staging& staging, const Release& release) {
    ASSERT_TRUE(staging) << staging.error().text();
    ASSERT_TRUE(*staging);
    EXPECT_EQ(**staging, release);
  }
  void expectFailure(const Staging& staging, const std::string& message) const {
    ASSERT_FALSE(staging);
    EXPECT_EQ(staging.error().text(), message);
  }

  std::optional<std::string> receiptOf(const Release& release) const {
    return test::readFile(store_.receipt(release));
  }
  bool executableVerifies(const Release& release) const {
    return static_cast<bool>(Verify(store_.Blob(release), release));
  }

  test::StagedStore staged_;
  Store store_;
};

TEST_F(StageTest, StagesANewerReleaseWithTheServedManifestAsItsReceipt) {
  const Release offered = release(30);
  // White space after the envelope is part of the bytes that the receipt must keep.
  const std::string manifest = test::signedManifest(offered) + "\r\n";
  ASSERT_TRUE(feed().write("latest.json", manifest));
  ASSERT_TRUE(feed().write(exeName(offered), imageOf(offered)));

  expectStaged(stage(kSeedRevision), offered);
  EXPECT_EQ(receiptOf(offered), manifest);
  EXPECT_TRUE(executableVerifies(offered));
  EXPECT_EQ(requests("latest.json"), 1);
  EXPECT_EQ(requests(exeName(offered)), 1);
  // Each request asked for the body as sent.
  for (const auto& request : feed().log().value_or(std::vector<test::LoggedRequest>{})) {
    int identity = 0;
    for (const auto& [name, value] : request.Headers) {
      identity += name == "Accept-Encoding" && value == "identity" ? 1 : 0;
    }
    EXPECT_EQ(identity, 1) << request.Name;
  }
}

TEST_F(StageTest, NothingToDoForAReleaseThatIsNotNewer) {
  struct Case {
    const char* what;
    std::uint32_t offered;
    std::uint32_t running;
  };
  const Case kCases[] = {
      {"same revision as the running one", 30, 30},
      {"lower than the running one", 29, 30},
      {"the seed's own revision, the seed running", kSeedRevision, kSeedRevision},
      {"not above the seed, whatever runs", kSeedRevision, 0},
      {"below the seed", 20, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Release offered = release(c.offered);
    offer(offered);
    expectNothingToDo(stage(c.running));
    EXPECT_EQ(requests(exeName(offered)), 0);
    EXPECT_FALSE(receiptOf(offered));
  }
}

TEST_F(StageTest, NothingToDoForABuildThatIsNotNative) {
  Release offered = release(30);
  offered.Version = "1.2.0-desktop.30";
  offer(offered);
  expectNothingToDo(stage(kSeedRevision));
  EXPECT_EQ(requests(exeName(offered)), 0);
}

TEST_F(StageTest, FailureCounterOfTwoBarsTheRelease) {
  struct Case {
    const char* counter;  // nullptr: no counter file
    bool staged;
  };
  const Case kCases[] = {{"2\n", false}, {"1\n", true}, {nullptr, true}};
  std::uint32_t revision = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.counter ? c.counter : "no counter");
    const Release offered = release(revision++);
    offer(offered);
    if (c.counter) staged_.writeCounter(offered, c.counter);
    const Staging staging = stage(kSeedRevision);
    if (c.staged) {
      expectStaged(staging, offered);
    } else {
      expectNothingToDo(staging);
    }
    EXPECT_EQ(requests(exeName(offered)), c.staged ? 1 : 0);
  }
}

TEST_F(StageTest, AStagedReleaseOfAHigherRevisionSettlesIt) {
  const Release higher = release(31);
  staged_.stage(higher);
  staged_.writeCounter(higher, "2\n");  // barred from starting, yet it verifies
  const Release offered = release(30);
  offer(offered);
  expectNothingToDo(stage(kSeedRevision));
  EXPECT_EQ(requests(exeName(offered)), 0);
  EXPECT_FALSE(receiptOf(offered));
}

TEST_F(StageTest, AStagedReleaseWhoseExecutableFailsIsPassedOver) {
  const Release higher = release(31);
  staged_.stage(higher);
  staged_.damageExecutable(higher);
  const Release offered = release(30);
  offer(offered);
  expectStaged(stage(kSeedRevision), offered);
}

TEST_F(StageTest, SameRevisionAlreadyStaged) {
  const Release offered = release(30);
  offer(offered);

  staged_.stage(offered);
  expectNothingToDo(stage(kSeedRevision));
  EXPECT_EQ(requests(exeName(offered)), 0);

  Release differing = offered;
  differing.Version = "1.2.1-native.30";
  staged_.writeReceipt(differing);
  expectFailure(stage(kSeedRevision), "同一发布序号出现不同文件");

  // A verifying higher revision comes first in the walk and settles it before the comparison.
  staged_.stage(release(31));
  expectNothingToDo(stage(kSeedRevision));
  EXPECT_EQ(requests(exeName(offered)), 0);
}

TEST_F(StageTest, RepairsTheDamagedExecutableOfTheSameRelease) {
  const Release offered = release(30);
  staged_.stage(offered);
  staged_.damageExecutable(offered);
  // The feed serves the same release in other bytes: the receipt takes the new ones.
  const std::string served = test::signedManifest(offered) + "\n";
  ASSERT_TRUE(feed().write("latest.json", served));
  ASSERT_TRUE(feed().write(exeName(offered), imageOf(offered)));

  expectStaged(stage(kSeedRevision), offered);
  EXPECT_EQ(requests(exeName(offered)), 1);
  EXPECT_TRUE(executableVerifies(offered));
  EXPECT_EQ(receiptOf(offered), served);
}

TEST_F(StageTest, AnExecutableInPlaceWithoutItsReceiptIsNotFetchedAgain) {
  const Release offered = release(30);
  const std::string manifest = offer(offered);
  staged_.writeExecutable(offered);
  expectStaged(stage(kSeedRevision), offered);
  EXPECT_EQ(requests(exeName(offered)), 0);
  EXPECT_EQ(receiptOf(offered), manifest);
}

TEST_F(StageTest, DeclaredLengthOfTheExecutable) {
  struct Case {
    const char* length;
    std::string error;  // empty: staged
  };
  const Case kCases[] = {
      {"none", ""},  // saveBlob enforces the size instead
      {"auto", ""},
      {"0", "更新源返回的文件大小不符"},
  };
  std::uint32_t revision = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    const Release offered = release(revision++);
    offer(offered);
    ASSERT_TRUE(feed().route(exeName(offered), {{"length", c.length}}));
    const Staging staging = stage(kSeedRevision);
    if (c.error.empty()) {
      expectStaged(staging, offered);
    } else {
      expectFailure(staging, c.error);
      EXPECT_FALSE(receiptOf(offered));
      EXPECT_FALSE(test::readFile(store_.Blob(offered)));
    }
  }
}

// The manifest's Content-Length is never used, so one that is no plain decimal number changes
// nothing. ("+" and the length: WinHTTP itself still finds the body's end by it.)
TEST_F(StageTest, TheManifestsContentLengthIsNeverDecoded) {
  const Release offered = release(30);
  const std::string manifest = offer(offered);
  ASSERT_TRUE(feed().route("latest.json", {{"length", "+" + std::to_string(manifest.size())}}));
  expectStaged(stage(kSeedRevision), offered);
  EXPECT_EQ(receiptOf(offered), manifest);
}

TEST_F(StageTest, ARedirectIsAFailureAndItsTargetIsNeverRequested) {
  const Release offered = release(30);
  offer(offered);
  const int kStatuses[] = {301, 302, 307};
  for (const char* resource : {"latest.json", "executable"}) {
    const std::string name =
        std::string(resource) == "latest.json" ? "latest.json" : exeName(offered);
    for (const int status : kStatuses) {
      SCOPED_TRACE(std::string(resource) + " " + std::to_string(status));
      ASSERT_TRUE(feed().route(name, {{"status", std::to_string(status)},
                                      {"location", feed().httpFeed() + "moved/" + name}}));
      expectFailure(stage(kSeedRevision), "更新源 HTTP " + std::to_string(status));
    }
    ASSERT_TRUE(feed().route(name, {{"status", "200"}}));
  }
  EXPECT_EQ(requests("moved/latest.json"), 0);
  EXPECT_EQ(requests("moved/" + exeName(offered)), 0);
  EXPECT_FALSE(receiptOf(offered));
}

TEST_F(StageTest, ManifestSizeBound) {
  const Release offered = release(30);
  offer(offered);
  const std::string manifest = test::signedManifest(offered);
  std::string broken = manifest;
  broken[broken.find("\"signature\"") + 20] ^= 0x01;  // inside the base64 of the signature
  struct Case {
    const char* what;
    RouteOptions options;
    std::string error;  // empty: staged
  };
  const Case kCases[] = {
      {"16,384 bytes, signed",
       {{"body", manifest + std::string(16384 - manifest.size(), ' ')}},
       ""},
      {"16,384 bytes, signature broken",
       {{"body", broken + std::string(16384 - broken.size(), ' ')}},
       "发布签名未通过验证"},
      {"16,385 bytes",
       {{"body", manifest + std::string(16385 - manifest.size(), ' ')}},
       "更新清单过大"},
      // Only 16,385 bytes are read: a body without end fails as fast as one a byte too long.
      {"without end", {{"body", manifest}, {"endless", "1"}}, "更新清单过大"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove(test::pathFromUtf8(store_.receipt(offered)), ignored);
    ASSERT_TRUE(feed().route("latest.json", c.options));
    const auto started = Clock::now();
    const Staging staging = stage(kSeedRevision);
    EXPECT_LT(Clock::now() - started, kWellBeforeServer);
    if (c.error.empty()) {
      expectStaged(staging, offered);
    } else {
      expectFailure(staging, c.error);
    }
  }
  EXPECT_TRUE(test::waitReached(feed().abandoned("latest.json", 5s)));  // closed after the bound
}

TEST_F(StageTest, ANonSuccessAnswerIsClosedUnread) {
  ASSERT_TRUE(feed().route("latest.json", {{"status", "503"}, {"endless", "1"}}));
  expectFailure(stage(kSeedRevision), "更新源 HTTP 503");
  EXPECT_TRUE(test::waitReached(feed().abandoned("latest.json", 5s)));
}

TEST_F(StageTest, CancellationDuringTheDownloadLeavesNothing) {
  const Release offered = release(30);
  offer(offered);
  ASSERT_TRUE(feed().route(exeName(offered), {{"stall_after", "1000"}}));
  // The client exits once the download has begun: the server has sent 1000 bytes of the body.
  std::stop_source client;
  bool downloading = false;
  std::jthread exits([this, &client, &downloading, name = exeName(offered)] {
    downloading = test::waitReached(feed().bodySent(name, 1000, 15s));
    client.request_stop();
  });
  const auto started = Clock::now();
  const Staging staging = stage(kSeedRevision, client.get_token());
  EXPECT_LT(Clock::now() - started, kWellBeforeServer);
  exits.join();
  EXPECT_TRUE(downloading) << "the download never began";
  ASSERT_FALSE(staging);
  EXPECT_TRUE(staging.error().isCancelled());
  EXPECT_EQ(staging.error().text(), Error::cancelled().text());
  EXPECT_FALSE(receiptOf(offered));
  EXPECT_FALSE(test::readFile(store_.Blob(offered)));
}

TEST_F(StageTest, CancellationAfterTheDownloadKeepsTheExecutableWithoutAReceipt) {
  const Release offered = release(30);
  const std::string manifest = offer(offered);
  std::stop_source client;
  Store exiting = store_;
  exiting.HTTP = std::make_shared<CancelAfterDownload>(store_.HTTP, client);

  const Staging cancelled = Stage(exiting, client.get_token(), kSeedRevision);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().isCancelled());
  EXPECT_EQ(cancelled.error().text(), Error::cancelled().text());
  EXPECT_TRUE(executableVerifies(offered));
  EXPECT_FALSE(receiptOf(offered));

  // The next start finishes the staging without a second download.
  expectStaged(stage(kSeedRevision), offered);
  EXPECT_EQ(requests(exeName(offered)), 1);
  EXPECT_EQ(receiptOf(offered), manifest);
}

TEST(StageOverHttpsTest, StagesAReleaseEndToEndFromNginx) {
  auto opened = FeedSession::open();
  ASSERT_TRUE(opened) << opened.error().text();
  const FeedSession& feed = *opened;
  test::StagedStore staged;
  const Store store = test::overFeed(staged.store(), feed.httpsFeed(), HTTPClient());  // stable
  const std::string image = textOf(test::clientImage("over https", 3 << 20));
  const Release offered = staged.releaseOf(30, "over https", image);
  const std::string manifest = test::signedManifest(offered);
  ASSERT_TRUE(test::offerRelease(feed, offered, manifest, image));

  const Staging staging = Stage(store, {}, staged.seed().Revision);
  ASSERT_TRUE(staging) << staging.error().text();
  ASSERT_TRUE(*staging);
  EXPECT_EQ(**staging, offered);
  EXPECT_EQ(test::readFile(store.Blob(offered)), image);
  EXPECT_EQ(test::readFile(store.receipt(offered)), manifest);
}

}  // namespace
}  // namespace qolu
