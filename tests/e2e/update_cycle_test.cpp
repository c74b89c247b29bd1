// The whole life of a release through a real launcher, start after start over one cache root:
// the seed stages it from the feed, the next start runs it, its failures at start-up bar it, and
// the launcher falls back to the next older usable release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"

namespace qolu::test {
namespace {

class UpdateCycleTest : public FeedLauncherTest {};

TEST_F(UpdateCycleTest, StagedReleaseRunsNextTimeUntilItFailsTwiceAtStartUp) {
  const Release r27 = release(27);
  const Release r28 = release(28);

  // 1. The seed runs and stages 27 from the feed; runs of the seed are never recorded.
  publish(r27);
  auto run = start(untilCheckReported(seed().Version));
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), seedPath());
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(statusText(), "本次启动 1.4.0-native.26。已验签并下载 1.4.1-native.27，下次启动使用。");
  EXPECT_EQ(cacheFile(r27.SHA256 + ".exe"), imageOf(r27));
  EXPECT_EQ(cacheFile("release-0000000027.json"), test::signedManifest(r27));
  EXPECT_FALSE(cacheHas("startup.lock"));

  // 2. 27 runs with the launcher's arguments, checks the feed as the running release and stages
  // 28; its normal exit makes it the last-normal release.
  publish(r28);
  run = start("\"two words\" \"\" " + untilCheckReported(r27.Version));
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_TRUE(clientRecord().has_value());
  const std::string statusFile = joinPath(store().Root, "update-status.txt");
  EXPECT_EQ(clientRecord()->Args,
            (std::vector<std::string>{store().Blob(r27), "two words", "",
                                      "--exit-when-file-contains=" + statusFile,
                                      "--text=本次启动 " + r27.Version + "。"}));
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(statusText(), "本次启动 1.4.1-native.27。已验签并下载 1.4.2-native.28，下次启动使用。");
  EXPECT_EQ(cacheFile("last-normal.txt"), "release-0000000027.json");

  // 3. 28 runs and fails at once: its exit code reaches the caller, and the failure is counted.
  run = start("--exit-code=4294967295");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), store().Blob(r28));
  EXPECT_EQ(run->ExitCode, 4294967295u);
  EXPECT_EQ(test::readFile(store().failurePath(r28)), "1\n");
  EXPECT_EQ(statusText().rfind("本次启动 1.4.2-native.28", 0), 0u) << statusText();

  // 4. The second failure in a row bars 28, and the status file says so.
  run = start("--exit-code=3");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), store().Blob(r28));
  EXPECT_EQ(run->ExitCode, 3u);
  EXPECT_EQ(test::readFile(store().failurePath(r28)), "2\n");
  EXPECT_EQ(statusText(), "1.4.2-native.28 连续两次启动后异常退出，下次启动跳过该版。");

  // 5. From now on 27 runs, and the feed's 28 is not staged again.
  run = start(untilCheckReported(r27.Version));
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), store().Blob(r27));
  EXPECT_EQ(run->ExitCode, 0u);
  EXPECT_EQ(statusText(), "本次启动 1.4.1-native.27。更新检查已完成。");
  EXPECT_EQ(test::readFile(store().failurePath(r28)), "2\n");
}

}  // namespace
}  // namespace qolu::test
