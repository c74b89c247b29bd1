// The real launcher, killed (TerminateProcess) at random moments of a start that stages a large
// release: whatever it was doing, every file of the cache root stays whole, and the next start
// runs a verified release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "portable/update/manifest.h"
#include "portable/update/store/candidates.h"
#include "portable/update/store/verify.h"
#include "tests/e2e/feed_fixture.h"
#include "tests/e2e/launcher_instance.h"
#include "tests/e2e/offered_release.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"
#include "tests/win/cache_root_invariants.h"

namespace qolu::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLargeRevision = 30;
// The kills run in lanes, each a test of its own with a profile of its own, so that CTest runs
// them side by side: 3 lanes of 17 make 51 kills.
constexpr int kLanes = 3;
constexpr auto kRunLimit = 120s;

bool longRun() {
  const char* value = std::getenv("QOLU_LONG");
  return value != nullptr && std::string(value) == "1";
}

// The seed of the kill moments: QOLU_KILL_SEED when set, to replay a failed run's draws (the
// moments are the same share of the window, which the run measures anew), else a fresh one.
unsigned killSeed() {
  const char* value = std::getenv("QOLU_KILL_SEED");
  if (value != nullptr && *value != '\0')
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
  return std::random_device{}();
}

class LauncherKillTest : public FeedLauncherTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FeedLauncherTest::SetUp();
    older_ = release(27);
    running_ = release(29);
  }

  // The test client with bytes appended up to `size`: a release that takes a while to download,
  // verify and prune.
  Release largeRelease(std::size_t size) {
    std::string image = test::readFile(besideTests("seed-client.exe")).value_or("");
    image.resize(std::max(size, image.size()), '\x5A');
    const Release release = releaseOfImage(seed(), kLargeRevision, image);
    publishManifest(test::signedManifest(release));
    const Status written = session().write("files/" + release.SHA256 + ".exe", image);
    EXPECT_TRUE(written) << written.error().text();
    return release;
  }

  // The cache root a user has before the start: the seed, the two releases staged before, the
  // newer one running; pruning after the large release's staging deletes the older one.
  void resetCacheRoot() {
    std::error_code error;
    std::filesystem::remove_all(test::pathFromUtf8(store().Root), error);
    ASSERT_FALSE(error) << error.message();
    stage(older_);
    stage(running_);
  }

  // The release the next start must run, by the launcher's rules over what the cache root holds.
  Release expectedChoice() const {
    Release chosen = seed();
    VerifiedUpdates(store(), [&chosen](const Release& release, const VerifiedExecutable&) {
      chosen = release;
      return true;
    });
    return chosen;
  }

  // A day later: every file of the cache root last modified 25 hours ago, so that what a kill
  // left behind is as old as the sweep of a check wants it before it removes it. A release
  // executable that a client of the killed launcher still runs cannot be touched under wine; it is
  // a release that a receipt or the seed names, never an orphan, so it stays young and is shown.
  void ageCacheRoot() const {
    const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    for (const std::string& name : test::listNames(store().Root)) {
      std::error_code error;
      std::filesystem::last_write_time(test::pathFromUtf8(joinPath(store().Root, name)), then,
                                       error);
      if (!error) continue;
      std::cout << "not aged, in use: " << name << ": " << error.message() << std::endl;
      EXPECT_TRUE(test::isDigestExecutableName(name)) << name << ": " << error.message();
    }
  }

  // Release executables that neither the seed, nor the release that ran, nor a receipt names.
  int orphans(const std::string& ran) const {
    std::set<std::string> named{seed().SHA256 + ".exe", ran.substr(ran.rfind('\\') + 1)};
    const std::vector<std::string> names = test::listNames(store().Root);
    for (const std::string& name : names) {
      if (!test::isReceiptName(name)) continue;
      const auto bytes = test::readFile(joinPath(store().Root, name));
      if (auto release = Decode(store().Config, bytes.value_or(""))) {
        named.insert(release->SHA256 + ".exe");
      }
    }
    int found = 0;
    for (const std::string& name : names) {
      if (test::isDigestExecutableName(name) && !named.contains(name)) {
        ++found;
        ADD_FAILURE() << "orphan executable left after the next check: " << name;
      }
    }
    return found;
  }

  Release older_;
  Release running_;
};

TEST_P(LauncherKillTest, KilledAtRandomMomentsTheNextStartRunsAVerifiedRelease) {
  test::ReliabilityReport report("kill");
  // Downloads over HTTPS under wine run at a few tens of MiB a second, and the lanes download at
  // the same time: 16 MiB keeps a lane within a minute or two, the long run takes 64 MiB.
  const std::size_t largeSize = std::size_t{longRun() ? 64 : 16} << 20;
  const int kKills = longRun() ? 70 : 17;
  ASSERT_TRUE(applyToThisProcess(
      {{"LocalAppData", localAppData()}, {"TEMP", tempFolder()}, {"TMP", tempFolder()}}));
  const Release large = largeRelease(largeSize);

  // One start without a kill gives the length of the window to kill in: long enough for the
  // client to outlive the download, the verification, the receipt and the pruning.
  std::chrono::milliseconds clientRuns = 2s;
  Clock::duration window{};
  for (int attempt = 0; attempt < 6; ++attempt) {
    resetCacheRoot();
    const auto started = Clock::now();
    auto instance = LauncherInstance::start(
        launcher(), "--sleep-ms=" + std::to_string(clientRuns.count()), dir_.path());
    ASSERT_TRUE(instance) << instance.error().text();
    ASSERT_TRUE(instance->wait(kRunLimit));
    window = Clock::now() - started;
    if (cacheHas(receiptName(kLargeRevision))) break;
    clientRuns *= 2;
  }
  ASSERT_TRUE(cacheHas(receiptName(kLargeRevision))) << "a start without a kill stages nothing";
  ASSERT_FALSE(cacheHas(older_.SHA256 + ".exe")) << "a start without a kill prunes nothing";

  const unsigned seed = killSeed();
  std::cout << "kill moments drawn with seed " << seed << " in lane " << GetParam()
            << " (QOLU_KILL_SEED=" << seed << " draws them again)" << std::endl;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  const auto windowMicroseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(window).count();

  int kills = 0, violations = 0, partFiles = 0, stagedBeforeKill = 0;
  int partFilesAfterCheck = 0, orphansAfterCheck = 0;
  for (int attempt = 0; kills < kKills && attempt < 4 * kKills; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    resetCacheRoot();
    const test::CacheSnapshot before = test::snapshotOf(store().Root);
    // Half the runs end normally and half as a startup failure, so both recordings are hit.
    const std::string tail = "--sleep-ms=" + std::to_string(clientRuns.count()) +
                             (attempt % 2 == 0 ? " --exit-code=0" : " --exit-code=3");
    auto instance = LauncherInstance::start(launcher(), tail, dir_.path());
    ASSERT_TRUE(instance) << instance.error().text();
    // Not a wait for an event: the delay is the drawn kill moment inside the launcher's window,
    // which is what this test varies.
    std::this_thread::sleep_for(std::chrono::microseconds(
        static_cast<long long>(share(random) * static_cast<double>(windowMicroseconds))));
    const bool killed = instance->kill();
    instance->endClients();
    if (!killed) continue;  // it had ended: not a kill
    ++kills;
    if (cacheHas(receiptName(kLargeRevision))) ++stagedBeforeKill;

    const test::ContentCheck check = test::contentViolations(store(), before);
    partFiles += check.PartFiles;
    for (const std::string& violation : check.Violations) {
      ++violations;
      ADD_FAILURE() << "after a kill: " << violation;
    }

    const Release expected = expectedChoice();
    const auto next = start("--sleep-ms=0");
    if (!next || next->ExitCode != 0 || ranAs() != store().Blob(expected)) {
      ++violations;
      ADD_FAILURE() << "the next start does not run release " << expected.Revision << ": "
                    << (next ? "ran " + ranAs() : next.error().text());
    } else if (auto verified = Verify(ranAs(), expected); !verified) {
      ++violations;
      ADD_FAILURE() << "the next start ran an executable that does not verify: "
                    << verified.error().text();
    }

    // A day later one more start, whose check runs to its end, leaves no part file and no
    // executable that nothing names.
    ageCacheRoot();
    const auto checked = start(untilCheckReported(expectedChoice().Version));
    if (!checked || checked->ExitCode != 0) {
      ++violations;
      ADD_FAILURE() << "the start a day later failed: "
                    << (checked ? "exit code " + std::to_string(checked->ExitCode)
                                : checked.error().text());
      continue;
    }
    const test::ContentCheck swept =
        test::contentViolations(store(), test::snapshotOf(store().Root));
    partFilesAfterCheck += swept.PartFiles;
    if (swept.PartFiles != 0) ADD_FAILURE() << "part files left after the next check";
    orphansAfterCheck += orphans(ranAs());
  }
  EXPECT_EQ(kills, kKills);
  EXPECT_EQ(violations, 0);
  report.write("launcher, lane " + std::to_string(GetParam()) + ": kills: " +
               std::to_string(kills) + ", invariant violations: " + std::to_string(violations) +
               ", staged before the kill: " + std::to_string(stagedBeforeKill) +
               ", part files left for pruning: " + std::to_string(partFiles) +
               ", left after the next check: " + std::to_string(partFilesAfterCheck) +
               " part files, " + std::to_string(orphansAfterCheck) + " orphans");
  EXPECT_EQ(partFilesAfterCheck, 0);
  EXPECT_EQ(orphansAfterCheck, 0);
}

INSTANTIATE_TEST_SUITE_P(Lanes, LauncherKillTest, ::testing::Range(0, kLanes));

}  // namespace
}  // namespace qolu::e2e
