// Staging against a feed that lies, breaks or stalls. Each hostile answer must be refused with
// its exact message (or be nothing to do where no release should be staged), the cache root must
// keep every file as it was, and the next start must run the release that ran before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "portable/update/manifest.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/stage.h"
#include "portable/win/windows_error.h"
#include "portable/win/winhttp_client.h"
#include "portable/win/winhttp_error.h"
#include "tests/net/feed_offer.h"
#include "tests/net/feed_session.h"
#include "tests/support/byte_text.h"
#include "tests/support/foreign_key.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/refused_images.h"
#include "tests/support/reliability_report.h"
#include "tests/win/cache_root_invariants.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using namespace std::chrono_literals;
using test::FeedSession;
using test::RouteOptions;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRunning = 27;  // staged and running; the feed offers 28
constexpr std::uint32_t kOffered = 28;
// The feed server gives up on a stall after a minute; a refusal well before that ended on the
// client's side, at its bounds.
constexpr auto kWellBeforeServer = 20s;
constexpr auto kShortLimit = 2s;

using test::textOf;

using test::exeName;

// What a case sees of the feed it turns hostile.
struct Offer {
  const FeedSession& Feed;
  Release Release;  // what latest.json names
  std::string Manifest;
};

Status publishManifest(const Offer& offer, const std::string& manifest) {
  return offer.Feed.write("latest.json", manifest);
}

Status routeManifest(const Offer& offer, const RouteOptions& options) {
  return offer.Feed.route("latest.json", options);
}

Status routeExecutable(const Offer& offer, const RouteOptions& options) {
  return offer.Feed.route(exeName(offer.Release), options);
}

struct HostileCase {
  std::string name;
  std::function<Status(const Offer&)> arrange;  // turns the honest feed hostile
  std::string refusal;                          // the exact error; empty: nothing to do
  bool executableRequested = false;
  std::vector<std::uint8_t> image;  // served as the offered release's executable
  std::uint32_t revision = kOffered;
  std::chrono::milliseconds limit = 10s;  // the client's limit per exchange
  bool cancelWhileDownloading = false;    // the client exits once the stall has begun
};

Status honest(const Offer&) { return {}; }

// The feed's manifest is hostile: the executable is never asked for.
HostileCase badManifest(std::string name, std::function<Status(const Offer&)> arrange,
                        std::string refusal) {
  HostileCase c;
  c.name = std::move(name);
  c.arrange = std::move(arrange);
  c.refusal = std::move(refusal);
  c.image = test::clientImage("offered");
  return c;
}

// The manifest is honest and the answer for the executable hostile.
HostileCase badExecutable(std::string name, std::function<Status(const Offer&)> arrange,
                          std::string refusal) {
  HostileCase c = badManifest(std::move(name), std::move(arrange), std::move(refusal));
  c.executableRequested = true;
  return c;
}

// A correctly signed manifest of `image`, which is not a client that may run.
HostileCase badImage(std::string name, std::vector<std::uint8_t> image, std::string refusal) {
  HostileCase c = badExecutable(std::move(name), honest, std::move(refusal));
  c.image = std::move(image);
  return c;
}

// A correctly signed manifest of a revision that is no update: nothing to do.
HostileCase noUpdate(std::string name, std::uint32_t revision) {
  HostileCase c = badManifest(std::move(name), honest, "");
  c.revision = revision;
  return c;
}

// The executable's answer stalls after its first kStalledAfter bytes.
constexpr std::size_t kStalledAfter = 1000;

HostileCase stalled(std::string name, std::chrono::milliseconds limit, bool cancelWhileDownloading,
                    std::string refusal) {
  HostileCase c = badExecutable(
      std::move(name),
      [](const Offer& offer) {
        return routeExecutable(offer, {{"stall_after", std::to_string(kStalledAfter)}});
      },
      std::move(refusal));
  c.limit = limit;
  c.cancelWhileDownloading = cancelWhileDownloading;
  return c;
}

std::string withoutContext(const Release& release) {
  const std::string data = test::releaseJsonOf(release);
  return test::envelopeOf(data, test::signRawMessage(data));
}

std::string withChangedSignature(const Release& release) {
  const std::string data = test::releaseJsonOf(release);
  std::vector<std::uint8_t> signature = test::signData(data);
  signature[10] ^= 0x01;
  return test::envelopeOf(data, signature);
}

std::string ofAnotherProduct(Release release) {
  release.Product = "com.example.other";
  return test::signedManifest(release);
}

std::vector<HostileCase> hostileCases() {
  const std::string kSignature = "发布签名未通过验证";
  const std::string kTooLarge = "更新清单过大";
  const std::string kLength = "下载长度不符";
  const std::string kDeclared = "更新源返回的文件大小不符";
  const auto manifest = [](std::string (*make)(const Release&)) {
    return [make](const Offer& offer) { return publishManifest(offer, make(offer.Release)); };
  };
  const auto manifestRoute = [](RouteOptions options) {
    return [options](const Offer& offer) { return routeManifest(offer, options); };
  };
  const auto executableRoute = [](RouteOptions options) {
    return [options](const Offer& offer) { return routeExecutable(offer, options); };
  };
  return {
      badManifest("signature with one bit changed", manifest(withChangedSignature), kSignature),
      badManifest(
          "signed with another key",
          [](const Offer& offer) {
            return publishManifest(offer,
                                   test::signedByForeignKey(test::releaseJsonOf(offer.Release)));
          },
          kSignature),
      badManifest("signed without the signing context", manifest(withoutContext), kSignature),
      badManifest(
          "signed for another product",
          [](const Offer& offer) {
            return publishManifest(offer, ofAnotherProduct(offer.Release));
          },
          "无效发布: 更新描述与本产品、通道或文件规格不符"),
      noUpdate("correctly signed older revision", 25),
      noUpdate("correctly signed running revision", kRunning),
      badManifest("manifest that never ends", manifestRoute({{"endless", "1"}}), kTooLarge),
      badManifest(
          "manifest of 16,385 bytes",
          [](const Offer& offer) {
            return publishManifest(
                offer, offer.Manifest + std::string(16385 - offer.Manifest.size(), ' '));
          },
          kTooLarge),
      badManifest("manifest compressed with gzip", manifestRoute({{"gzip", "1"}}),
                  "JSON syntax error at byte 0"),
      badManifest(
          "manifest redirected to another host",
          manifestRoute({{"status", "302"}, {"location", "https://127.0.0.2/qolu/latest.json"}}),
          "更新源 HTTP 302"),
      badManifest("manifest missing", manifestRoute({{"status", "404"}}), "更新源 HTTP 404"),
      // A length the check never uses is never decoded: the status decides.
      badManifest("manifest missing, with a malformed Content-Length",
                  manifestRoute({{"status", "404"}, {"length", "eleven"}}), "更新源 HTTP 404"),
      badManifest("manifest redirected, with a malformed Content-Length",
                  manifestRoute({{"status", "302"},
                                 {"location", "https://127.0.0.2/qolu/latest.json"},
                                 {"length", "-1"}}),
                  "更新源 HTTP 302"),
      badManifest("manifest with header lines that never end",
                  manifestRoute({{"endless_headers", "1"}}),
                  win::winhttpError(win::kErrorWinHttpHeaderSizeOverflow).text()),
      badExecutable(
          "executable redirected to another host",
          executableRoute({{"status", "307"}, {"location", "https://127.0.0.2/qolu/x.exe"}}),
          "更新源 HTTP 307"),
      badExecutable("executable that never ends",
                    executableRoute({{"endless", "1"}, {"length", "none"}}), kLength),
      badExecutable("executable shorter than its size, without a length",
                    executableRoute({{"body", "MZ"}, {"length", "none"}}), kLength),
      badExecutable(
          "executable with a larger Content-Length",
          [](const Offer& offer) {
            return routeExecutable(offer, {{"length", std::to_string(offer.Release.Size + 1)}});
          },
          kDeclared),
      badExecutable("executable with a Content-Length of 0", executableRoute({{"length", "0"}}),
                    kDeclared),
      badExecutable("executable with a Content-Length that is no number",
                    executableRoute({{"length", "12x"}}), kDeclared),
      badExecutable("executable compressed with gzip", executableRoute({{"gzip", "1"}}), kDeclared),
      badExecutable("executable compressed with gzip, without a length",
                    executableRoute({{"gzip", "1"}, {"length", "none"}}), kLength),
      badExecutable(
          "executable with one byte changed",
          [](const Offer& offer) {
            std::vector<std::uint8_t> image = test::clientImage("offered");
            image[image.size() / 2] ^= 0x40;
            return offer.Feed.write(exeName(offer.Release), image);
          },
          "文件哈希不符"),
      badImage("a launcher offered as the client", test::launcherImage("offered"),
               "升级文件必须为原生业务程序，不能是启动器"),
      badImage("a DLL offered as the client", test::dllImage(), "升级文件必须为可执行程序"),
      badImage("an x86 image offered as the client", test::x86Image(), "需要 x64 Windows 客户端"),
      stalled("executable that stalls, at the client's limit", kShortLimit, false,
              win::winhttpError(win::kErrorWinHttpTimeout).text()),
      stalled("executable that stalls until the client exits", 10s, true, "operation cancelled"),
  };
}

class HostileFeedTest : public ::testing::Test {
 protected:
  // Runs one case on a fresh cache root and feed session; true when the feed was refused as it
  // should be and nothing else happened.
  bool refuses(const HostileCase& c) {
    const int failuresBefore = test::failuresSoFar();
    SCOPED_TRACE(c.name);
    test::StagedStore staged;
    const Release running = staged.stage(staged.release(kRunning));
    auto opened = FeedSession::open();
    EXPECT_TRUE(opened) << opened.error().text();
    if (!opened) return false;
    const FeedSession& feed = *opened;

    const Release offered = staged.releaseOf(c.revision, "offered", textOf(c.image));
    Offer offer{feed, offered, test::signedManifest(offered)};
    EXPECT_TRUE(test::offerRelease(feed, offered, offer.Manifest, c.image));
    const Status arranged = c.arrange(offer);
    EXPECT_TRUE(arranged) << arranged.error().text();

    const Store store = test::overFeed(staged.store(), feed.httpFeed(), HTTPClient(c.limit));
    const std::vector<std::uint8_t> seed = staged.seedImage();
    const test::CacheSnapshot before = test::snapshotOf(store.Root);

    std::stop_source client;
    std::jthread exits;
    bool downloading = false;
    if (c.cancelWhileDownloading) {
      exits = std::jthread([&feed, &client, &downloading, name = exeName(offered)] {
        downloading = test::waitReached(feed.bodySent(name, kStalledAfter, 15s));
        client.request_stop();
      });
    }
    const auto started = Clock::now();
    const auto staging = Stage(store, client.get_token(), running.Revision);
    const auto took = Clock::now() - started;
    if (c.cancelWhileDownloading) {
      exits.join();
      EXPECT_TRUE(downloading) << "the download never began";
    }

    if (c.refusal.empty()) {
      EXPECT_TRUE(staging && !*staging) << (staging ? "staged" : staging.error().text());
    } else if (staging) {
      ADD_FAILURE() << "not refused: " << (*staging ? "staged" : "nothing to do");
    } else {
      EXPECT_EQ(staging.error().text(), c.refusal);
      if (c.cancelWhileDownloading) {
        EXPECT_TRUE(staging.error().isCancelled());
      }
    }
    EXPECT_LT(took, kWellBeforeServer);
    for (const std::string& difference : test::differences(before, test::snapshotOf(store.Root))) {
      ADD_FAILURE() << "the cache root changed: " << difference;
    }
    EXPECT_EQ(feed.requestCount(exeName(offered)).value_or(-1), c.executableRequested ? 1 : 0);
    // Nothing but the feed's own two names was asked for: a redirect is never followed.
    for (const auto& request : feed.log().value_or(std::vector<test::LoggedRequest>{})) {
      EXPECT_TRUE(request.Name == "latest.json" || request.Name == exeName(offered))
          << request.Name;
    }
    auto next = test::verifiedReleaseToRun(store, seed);
    EXPECT_TRUE(next) << next.error().text();
    if (next) {
      EXPECT_EQ(*next, running);
    }
    return test::failuresSoFar() == failuresBefore;
  }
};

TEST_F(HostileFeedTest, RefusesEveryHostileAnswerAndKeepsTheCacheRoot) {
  test::ReliabilityReport report("hostile feeds");
  const std::vector<HostileCase> cases = hostileCases();
  int refused = 0;
  for (const HostileCase& c : cases) refused += refuses(c) ? 1 : 0;
  report.write("Stage: hostile cases tried: " + std::to_string(cases.size()) +
               ", refused: " + std::to_string(refused));
}

// A receipt is the signed manifest of one revision; copied under the name of another one it
// must count for nothing: it neither passes for the revision of its name nor lets a barred
// release run again under a name without a failure counter.
TEST_F(HostileFeedTest, IgnoresReceiptsCopiedUnderAnotherRevisionsName) {
  test::ReliabilityReport report("hostile feeds");
  struct Case {
    const char* name;
    std::uint32_t copied;                 // the revision whose receipt is copied
    std::uint32_t as;                     // the revision whose name the copy takes
    bool barCopied;                       // the copied revision has failed twice at start-up
    std::optional<std::uint32_t> staged;  // what Stage stages, if anything
    std::uint32_t runs;                   // what the next start runs
  };
  const Case kCases[] = {
      {"running release's receipt under the offered revision's name", kRunning, kOffered, false,
       kOffered, kOffered},
      {"barred release's receipt under a newer name", kOffered, kOffered + 1, true, std::nullopt,
       kRunning},
  };
  int ignored = 0;
  for (const Case& c : kCases) {
    const int failuresBefore = test::failuresSoFar();
    SCOPED_TRACE(c.name);
    test::StagedStore staged;
    const Release running = staged.stage(staged.release(kRunning));
    const std::vector<std::uint8_t> image = test::clientImage("offered");
    const Release offered = staged.releaseOf(kOffered, "offered", textOf(image));
    const Release copied = c.copied == kRunning ? running : staged.stage(offered);
    if (c.barCopied) staged.writeCounter(copied, "2\n");
    const auto receipt = test::readFile(staged.store().receipt(copied));
    ASSERT_TRUE(receipt);
    staged.writeOther(receiptName(c.as), *receipt);

    auto opened = FeedSession::open();
    ASSERT_TRUE(opened) << opened.error().text();
    const std::string manifest = test::signedManifest(offered);
    ASSERT_TRUE(test::offerRelease(*opened, offered, manifest, image));
    const Store store = test::overFeed(staged.store(), opened->httpFeed(), HTTPClient());

    for (const Release& candidate : Candidates(store)) {
      EXPECT_NE(candidate.Revision, c.as) << "the copy is listed";
    }
    const auto staging = Stage(store, {}, running.Revision);
    ASSERT_TRUE(staging) << staging.error().text();
    EXPECT_EQ(staging->has_value(), c.staged.has_value());
    if (c.staged && *staging) {
      EXPECT_EQ((*staging)->Revision, *c.staged);
      EXPECT_EQ(test::readFile(store.receipt(**staging)), manifest);
    }
    auto next = test::verifiedReleaseToRun(store, staged.seedImage());
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(next->Revision, c.runs);
    if (test::failuresSoFar() == failuresBefore) ++ignored;
  }
  report.write("Stage, receipts under another name: hostile cases tried: " +
               std::to_string(std::size(kCases)) + ", refused: " + std::to_string(ignored));
}

}  // namespace
}  // namespace qolu
