// Hostile feeds against the real launcher: each answer is refused with its exact message in the
// status file, the client runs and ends as if nothing happened, and no file of the cache root
// but the status file changes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "portable/update/store.h"
#include "portable/win/windows_error.h"
#include "portable/win/winhttp_error.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/offered_release.h"
#include "tests/support/byte_text.h"
#include "tests/support/file_contents.h"
#include "tests/support/foreign_key.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/refused_images.h"
#include "tests/support/reliability_report.h"
#include "tests/win/cache_root_invariants.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kRunningStatus[] = "本次启动 1.4.1-native.27";
constexpr char kUnfinished[] = "。本次检查未完成。";
// The feed server ends a stall after a minute; a start that ends well before has not waited
// for it.
constexpr auto kWellBeforeServer = 30s;

class HostileFeedLauncherTest : public FeedLauncherTest {
 protected:
  // Offers `image` as release 28, correctly signed.
  Release offer(const std::string& image) {
    const Release offered = releaseOfImage(seed(), 28, image);
    publishManifest(test::signedManifest(offered));
    const Status written = session().write("files/" + offered.SHA256 + ".exe", image);
    EXPECT_TRUE(written) << written.error().text();
    return offered;
  }
  Release offerClient() { return offer(imageOf(release(28))); }
};

using test::textOf;

TEST_F(HostileFeedLauncherTest, RefusesHostileFeedsWithoutTouchingTheClientOrTheCacheRoot) {
  test::ReliabilityReport report("hostile feeds");
  useRelayFeed();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string status;  // the status text after the running release's
    // Where the client ends: once the status says the check failed, or, for a check that
    // cannot end before the client does, once the stalled download has begun.
    bool endWhenDownloadStalls = false;
  };
  const auto routeManifest = [this](test::RouteOptions options) {
    return [this, options] {
      offerClient();
      ASSERT_TRUE(session().route("latest.json", options));
    };
  };
  constexpr std::size_t kStalledAfter = 1000;
  std::string stalledName;  // the stalled download's name, once its case is arranged
  const Case kCases[] = {
      {"signed with another key",
       [this] { publishManifest(test::signedByForeignKey(test::releaseJsonOf(offerClient()))); },
       std::string(kUnfinished) + "发布签名未通过验证"},
      {"a launcher offered as the client",
       [this] { offer(test::readFile(besideTests("QoluTolvo.exe")).value_or("")); },
       std::string(kUnfinished) + "升级文件必须为原生业务程序，不能是启动器"},
      {"an x86 image offered as the client", [this] { offer(textOf(test::x86Image())); },
       std::string(kUnfinished) + "需要 x64 Windows 客户端"},
      {"manifest redirected to another host",
       routeManifest({{"status", "302"}, {"location", "https://127.0.0.2/qolu/latest.json"}}),
       std::string(kUnfinished) + "更新源 HTTP 302"},
      {"manifest compressed with gzip", routeManifest({{"gzip", "1"}}),
       std::string(kUnfinished) + "JSON syntax error at byte 0"},
      {"executable that stalls until the client exits",
       [this, &stalledName] {
         const Release offered = offerClient();
         stalledName = "files/" + offered.SHA256 + ".exe";
         ASSERT_TRUE(
             session().route(stalledName, {{"stall_after", std::to_string(kStalledAfter)}}));
       },
       "", true},
  };

  const Release running = release(27);
  stage(running);
  // A first start makes the files that every start leaves: the lock and the last-normal record.
  ASSERT_TRUE(start("--sleep-ms=0"));
  const std::string statusFile = joinPath(store().Root, "update-status.txt");
  // The stalled case's client waits for this file, which a thread of the test writes once the
  // feed server has sent the download's first bytes.
  const std::string goFile = joinPath(tempFolder(), "hostile-feed-go.txt");
  int refused = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int failuresBefore = test::failuresSoFar();
    ASSERT_TRUE(session().route("latest.json", {}));  // forget an earlier case's route
    c.arrange();
    const test::CacheSnapshot before = test::snapshotOf(store().Root);
    std::jthread downloadWatch;
    std::string until = untilFileHolds(statusFile, kRunningStatus + c.status);
    if (c.endWhenDownloadStalls) {
      std::filesystem::remove(test::pathFromUtf8(goFile));
      until = untilFileHolds(goFile, "go");
      downloadWatch = std::jthread([this, goFile, stalledName] {
        EXPECT_TRUE(
            test::waitReached(session().bodySent(stalledName, kStalledAfter, kWellBeforeServer)))
            << "the download did not begin";
        EXPECT_TRUE(test::writeFile(goFile, "go"));
      });
    }
    const auto started = Clock::now();
    const auto run = start(until + " --exit-code=0");
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_LT(Clock::now() - started, kWellBeforeServer);
    EXPECT_EQ(run->ExitCode, 0u);
    EXPECT_EQ(ranAs(), store().Blob(running));
    EXPECT_EQ(statusText(), kRunningStatus + c.status);
    for (const std::string& difference :
         test::differences(before, test::snapshotOf(store().Root))) {
      ADD_FAILURE() << "the cache root changed: " << difference;
    }
    if (test::failuresSoFar() == failuresBefore) ++refused;
  }
  report.write("launcher: hostile cases tried: " + std::to_string(std::size(kCases)) +
               ", refused: " + std::to_string(refused));
}

// A feed whose answer never ends its headers: the check fails with the headers too large, the
// status file says so, and the client, which waits for that line, runs and ends as usual.
TEST_F(HostileFeedLauncherTest, HeadersWithoutEndFailTheCheckAndTheStatusSaysSo) {
  useRelayFeed();
  const Release running = release(27);
  stage(running);
  offerClient();
  ASSERT_TRUE(session().route("latest.json", {{"endless_headers", "1"}}));
  const std::string status = std::string(kRunningStatus) + kUnfinished +
                             win::winhttpError(win::kErrorWinHttpHeaderSizeOverflow).text();
  const std::string statusFile = joinPath(store().Root, "update-status.txt");
  const auto started = Clock::now();
  const auto run =
      start("\"--exit-when-file-contains=" + statusFile + "\" \"--text=" + kUnfinished + "\"");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_LT(Clock::now() - started, kWellBeforeServer);
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(ranAs(), store().Blob(running));
  EXPECT_EQ(statusText(), status);
}

}  // namespace
}  // namespace qolu::test
