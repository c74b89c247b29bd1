// The background update task of a real launcher, as the status file and the feed servers see it:
// the line for each outcome of the check, cancellation when the client ends, and the update lock
// between launchers over one cache root.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;

class UpdateStatusTest : public FeedLauncherTest {};

// What the feed offers, and the status text after "本次启动 " and the seed's version.
struct StatusCase {
  const char* name;
  void (*feed)(UpdateStatusTest& test);
  const char* text;
};

const StatusCase kStatusCases[] = {
    {"NoManifest", [](UpdateStatusTest&) {}, "。本次检查未完成。更新源 HTTP 404"},
    // Port 1 is privileged, and nothing here listens on it: the transport error in our words.
    {"UnreachableFeed", [](UpdateStatusTest& test) { test.useFeed("https://localhost:1/"); },
     "。本次检查未完成。无法连接到更新服务器（错误 12029）"},
    {"SignatureWithoutContext",
     [](UpdateStatusTest& test) {
       const std::string data = test::releaseJsonOf(test.release(27));
       test.publishManifest(test::envelopeOf(data, test::signRawMessage(data)));
     },
     "。本次检查未完成。发布签名未通过验证"},
    {"RunningRelease", [](UpdateStatusTest& test) { test.publish(test.seed()); },
     "。更新检查已完成。"},
    {"OlderRelease", [](UpdateStatusTest& test) { test.publish(test.release(25)); },
     "。更新检查已完成。"},
    {"NewerRelease", [](UpdateStatusTest& test) { test.publish(test.release(27)); },
     "。已验签并下载 1.4.1-native.27，下次启动使用。"},
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class StatusLineTest : public UpdateStatusTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, TellsHowTheCheckEnded) {
  GetParam().feed(*this);
  const std::string before = localTimeText();
  const auto run = start(untilCheckReported(seed().Version));
  const std::string after = localTimeText();
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(ranAs(), seedPath());
  // statusLine() checks the bytes around the text: timestamp, two spaces, CR LF, no BOM.
  const auto line = statusLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->Text, std::string("本次启动 1.4.0-native.26") + GetParam().text);
  // The local wall-clock time of the write, zero-padded, so it sorts between the two readings.
  EXPECT_LE(before, line->Timestamp);
  EXPECT_LE(line->Timestamp, after);
}

INSTANTIATE_TEST_SUITE_P(Feeds, StatusLineTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateStatusTest, ClientEndingDuringADownloadCancelsIt) {
  useRelayFeed();
  const Release newer = release(27);
  publish(newer);
  // 4 KiB every quarter of a second: the download would take about a minute.
  const std::string file = "files/" + newer.SHA256 + ".exe";
  const Status routed = session().route(file, {{"chunk", "4096"}, {"pace_ms", "250"}});
  ASSERT_TRUE(routed) << routed.error().text();

  // The client ends once 8 KiB of the executable have left the feed server. The launcher must
  // end with it, long before the download could: a launcher that waited for the download would
  // exceed the limit and fail the run.
  const std::string begun = dir_.file("download-begun.txt");
  bool downloading = false;
  std::jthread watcher([&] {
    downloading = test::waitReached(session().bodySent(file, 8192, 15s));
    EXPECT_TRUE(test::writeFile(begun, "begun"));
  });
  RunOptions options;
  options.Program = launcher();
  options.CommandTail = untilFileHolds(begun, "begun") + " --exit-code=9";
  options.Environment = profileEnvironment();
  options.Folder = dir_.path();
  options.Limit = 30s;
  const auto run = runProgram(options);
  watcher.join();
  EXPECT_TRUE(downloading) << "the download never began";
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 9u);
  EXPECT_EQ(session().requestCount(file), 1);
  EXPECT_EQ(statusText(), "本次启动 1.4.0-native.26");
  EXPECT_FALSE(cacheHas(store().receipt(newer).substr(store().Root.size() + 1)));
  EXPECT_FALSE(cacheHas(newer.SHA256 + ".exe"));
}

TEST_F(UpdateStatusTest, UnwritableStatusFileDoesNotStopTheCheck) {
  // A folder in the status file's place: every write of the line fails.
  ASSERT_TRUE(std::filesystem::create_directories(
      test::pathFromUtf8(joinPath(store().Root, "update-status.txt"))));
  const Release newer = release(27);
  publish(newer);
  // The receipt is written last, by atomic replacement: once it names its signature it is whole.
  const auto run = start(untilFileHolds(store().receipt(newer), "signature"));
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(cacheFile("release-0000000027.json"), test::signedManifest(newer));
  EXPECT_EQ(cacheFile(newer.SHA256 + ".exe"), imageOf(newer));
}

TEST_F(UpdateStatusTest, OneCheckAtATimeOverOneCacheRoot) {
  useRelayFeed();
  publish(seed());
  // The feed holds the first launcher's manifest until the second launcher has run; the first
  // client runs until its check has reported.
  const Status routed = session().route("latest.json", {{"hold", "1"}});
  ASSERT_TRUE(routed) << routed.error().text();

  std::optional<Result<RunResult>> first;
  std::jthread firstLauncher([&] {
    first = launch(launcher(),
                   untilCheckReported(seed().Version) + " --record=" + dir_.file("first.txt"));
  });
  // Once the feed holds its request, the first task holds the update lock and has written its line.
  ASSERT_TRUE(test::waitReached(session().held("latest.json", 15s)))
      << "the first check never asked for the manifest";
  EXPECT_EQ(statusText(), "本次启动 1.4.0-native.26");
  const std::string mark = "written by the test\r\n";
  ASSERT_TRUE(test::writeFile(joinPath(store().Root, "update-status.txt"), mark));

  const auto second = launch(launcher(), "--record=" + dir_.file("second.txt"));
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->ExitCode, 0u);
  EXPECT_TRUE(readClientRecord(dir_.file("second.txt")).has_value());
  // The second launcher found the lock held: no line of its own, no check.
  EXPECT_EQ(test::readFile(joinPath(store().Root, "update-status.txt")), mark);

  ASSERT_TRUE(session().release("latest.json"));
  firstLauncher.join();
  ASSERT_TRUE(first.has_value() && *first) << (first && !*first ? (*first).error().text() : "");
  EXPECT_EQ((*first)->ExitCode, 0u);
  EXPECT_EQ(session().requestCount("latest.json"), 1);
  EXPECT_EQ(statusText(), "本次启动 1.4.0-native.26。更新检查已完成。");
}

}  // namespace
}  // namespace qolu::test
