// Two launcher builds with the same channel and key share one cache root, each with a seed of its
// own (revisions 26 and 30), as publishers ship them side by side: the first build stages
// release 28, and each build's sweep, with every file of the cache root three days old, leaves
// the other build's seed and the release the first one starts. Both are started as a user starts
// them, over the same nginx feed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "portable/update/store.h"
#include "portable/update/store/use_record.h"
#include "portable/win/file.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/feed_launcher.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

class SharedRootTest : public FeedLauncherTest {
 protected:
  // The second build: the first one's feed and key, with the image of release 30 as its seed.
  void SetUp() override {
    FeedLauncherTest::SetUp();
    if (HasFatalFailure()) return;
    secondSeed_ = release(30);
    const std::string seedFile = dir_.file("seed-30.exe");
    ASSERT_TRUE(test::writeFile(seedFile, imageOf(secondSeed_)));
    auto config = feedLauncherConfig(store().Config.Feed, test::testPublicKey());
    ASSERT_TRUE(config) << config.error().text();
    config->Seed = secondSeed_;
    const std::string document = dir_.file("second.json");
    ASSERT_TRUE(test::writeFile(document, configDocument(*config)));
    const Status written = publishLauncher(dir_.path(), document, seedFile, second());
    ASSERT_TRUE(written) << written.error().text();
  }

  [[nodiscard]] std::string second() const { return dir_.file("second.exe"); }

  // Starts the second build until its check has been reported.
  Result<RunResult> startSecond() {
    std::filesystem::remove(test::pathFromUtf8(recordPath()));
    return launch(second(), untilCheckReported(secondSeed_.Version));
  }

  void ageEverything(std::chrono::hours by) {
    for (const std::string& name : test::listNames(store().Root)) {
      std::error_code error;
      std::filesystem::last_write_time(test::pathFromUtf8(joinPath(store().Root, name)),
                                       std::filesystem::file_time_type::clock::now() - by, error);
      ASSERT_FALSE(error) << name << ": " << error.message();
    }
  }

  // The files of one build that are missing: its seed, its record of use and, for the first
  // build, the receipt and executable of release 28.
  [[nodiscard]] std::vector<std::string> missing(const std::vector<std::string>& files) const {
    std::vector<std::string> gone;
    for (const std::string& name : files) {
      if (!cacheHas(name)) gone.push_back(name);
    }
    return gone;
  }

  Release secondSeed_;
};

TEST_F(SharedRootTest, NeitherBuildRemovesWhatTheOtherMayStillStart) {
  test::ReliabilityReport report("shared root");
  const Release r28 = release(28);
  publish(r28);
  const std::vector<std::string> firstFiles = {seed().SHA256 + ".exe", useRecordName(seed()),
                                               receiptName(28), r28.SHA256 + ".exe"};
  const std::vector<std::string> secondFiles = {secondSeed_.SHA256 + ".exe",
                                                useRecordName(secondSeed_)};

  // The first build stages 28; the second, for which 28 is below its seed, runs its seed.
  auto run = start(untilCheckReported(seed().Version));
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_EQ(statusText(), "本次启动 1.4.0-native.26。已验签并下载 1.4.2-native.28，下次启动使用。");
  run = startSecond();
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), store().Blob(secondSeed_));

  // Three days later each build starts twice, in turns, and sweeps after every check.
  ageEverything(std::chrono::hours(72));
  int starts = 2;
  std::size_t removed = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    run = start(untilCheckReported(r28.Version));
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(ranAs(), store().Blob(r28)) << "the first build did not start release 28";
    // Its start rewrote its three-day-old record of use.
    const auto record = win::pathInfo(joinPath(store().Root, useRecordName(seed())));
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_LT(win::nowUnixSeconds() - record->ModifiedUnixSeconds, kUseRecordRefreshSeconds);
    const std::vector<std::string> secondsGone = missing(secondFiles);
    EXPECT_EQ(secondsGone, std::vector<std::string>{}) << "removed by the first build's sweep";
    removed += secondsGone.size();

    run = startSecond();
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(ranAs(), store().Blob(secondSeed_));
    const std::vector<std::string> firstsGone = missing(firstFiles);
    EXPECT_EQ(firstsGone, std::vector<std::string>{}) << "removed by the second build's sweep";
    removed += firstsGone.size();
    starts += 2;
  }
  report.write("seeds 26 and 30, release 28 staged by the first, files 3 days old: 2 builds, " +
               std::to_string(starts) + " starts, " + std::to_string(removed) +
               " files of another build removed");
}

}  // namespace
}  // namespace qolu::test
