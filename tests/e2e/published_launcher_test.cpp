// Launchers that the publisher tool writes from the launcher template, started as a user starts
// them: each behaves as the launcher that the build links from the same inputs. The tool runs
// here as a publisher receives it, beside its template, and finds the template there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/store/verify.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/feed_launcher.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

class PublishedLauncherTest : public LauncherTest {
 protected:
  // The tool's launcher of a document and a seed beside the tests, in the test folder.
  std::string published(const std::string& config, const std::string& seed,
                        bool allowRefused = false) {
    const std::string out = dir_.file("published-" + config + ".exe");
    const Status written =
        publishLauncher(dir_.path(), besideTests(config), besideTests(seed), out, allowRefused);
    EXPECT_TRUE(written) << written.error().text();
    return out;
  }

  // What a run shows a user: the exit code, the error box's text and what the client recorded.
  struct Seen {
    std::uint32_t ExitCode = 0;
    std::string Box;
    std::vector<std::string> ClientArgs;
  };
  Seen seen(const std::string& build, const std::string& tail) {
    std::error_code ignored;  // a record of an earlier run must not pass for this one's
    std::filesystem::remove(test::pathFromUtf8(recordPath()), ignored);
    const auto run = launch(build, tail);
    EXPECT_TRUE(run) << run.error().text();
    if (!run) return {};
    Seen result{run->ExitCode, "", {}};
    if (const auto box = test::findMessageBoxCall(run->Trace)) result.Box = box->Text;
    if (const auto record = clientRecord()) result.ClientArgs = record->Args;
    return result;
  }

  void expectSameRun(const std::string& published, const std::string& built,
                     const std::string& tail) {
    SCOPED_TRACE(built + " " + tail);
    const Seen ours = seen(published, tail);
    const Seen theirs = seen(built, tail);
    EXPECT_EQ(ours.ExitCode, theirs.ExitCode);
    EXPECT_EQ(ours.Box, theirs.Box);
    EXPECT_EQ(ours.ClientArgs, theirs.ClientArgs);
  }
};

TEST_F(PublishedLauncherTest, StartsTheSeedWithItsArgumentsAndEndsWithItsExitCode) {
  const std::string launcher = published("good.json", "seed-client.exe");
  for (const char* tail :
       {"", "\"two words\" \"\" tail\\", "--exit-code=3", "--exit-code=4294967295"}) {
    expectSameRun(launcher, launcherBuild("good"), tail);
  }
  // Not merely the same as the build's: the seed ran, from the cache root, with the arguments.
  const Seen run = seen(launcher, "\"two words\" --exit-code=7");
  EXPECT_EQ(run.ExitCode, 7u);
  EXPECT_EQ(run.Box, "");
  EXPECT_EQ(run.ClientArgs,
            (std::vector<std::string>{seedPathOf("good.json"), "two words", "--exit-code=7"}));
}

TEST_F(PublishedLauncherTest, ShowsTheBuildsErrorBoxForInputsTheLauncherRefuses) {
  struct Case {
    const char* config;
    const char* seed;
    const char* build;  // the launcher the build links from the same inputs
    const char* box;
  };
  const Case kCases[] = {
      {"http-feed.json", "seed-client.exe", "http-feed", "正式更新地址必须使用 HTTPS"},
      {"good.json", "demo-client.exe", "wrong-length",
       "无法在本机应用数据目录准备客户端：下载长度不符"},
      {"wrong-digest.json", "seed-client.exe", "wrong-digest",
       "无法在本机应用数据目录准备客户端：文件哈希不符"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.build);
    // Such a launcher is written only on purpose.
    const std::string launcher = published(c.config, c.seed, true);
    const Seen ours = seen(launcher, "");
    EXPECT_EQ(ours.ExitCode, 1u);
    EXPECT_EQ(ours.Box, c.box);
    EXPECT_TRUE(ours.ClientArgs.empty());
    expectSameRun(launcher, launcherBuild(c.build), "");
  }
}

TEST_F(PublishedLauncherTest, IsRefusedAsAClient) {
  const std::string launcher = published("good.json", "seed-client.exe");
  const auto image = test::readFile(launcher);
  ASSERT_TRUE(image.has_value());
  Release asClient;
  asClient.Size = static_cast<std::int64_t>(image->size());
  asClient.SHA256 = sha256Hex(*image);
  const Status verified = Verify(launcher, asClient);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text(), "升级文件必须为原生业务程序，不能是启动器");
}

// The update cycle through a launcher that the tool writes over the test's feed session.
class PublishedFeedLauncherTest : public FeedLauncherTest {
 protected:
  Status writeLauncher(const std::string& path, const std::string& feed,
                       const std::string& publicKey) override {
    const auto document = feedLauncherDocument(feed, publicKey);
    if (!document) return fail(document.error());
    const std::string config = dir_.file("feed-config.json");
    if (!test::writeFile(config, *document)) return fail("cannot write " + config);
    return publishLauncher(dir_.path(), config, besideTests("seed-client.exe"), path);
  }
};

TEST_F(PublishedFeedLauncherTest, StagesAnUpdateThatTheNextStartRuns) {
  const Release r27 = release(27);
  publish(r27);
  auto run = start(untilCheckReported(seed().Version));
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), seedPath());
  EXPECT_EQ(statusText(), "本次启动 1.4.0-native.26。已验签并下载 1.4.1-native.27，下次启动使用。");
  EXPECT_EQ(cacheFile("release-0000000027.json"), test::signedManifest(r27));

  run = start("--exit-code=5");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), store().Blob(r27));
  EXPECT_EQ(run->ExitCode, 5u);
}

}  // namespace
}  // namespace qolu::test
