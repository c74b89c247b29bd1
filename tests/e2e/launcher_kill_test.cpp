// The real launcher, killed (TerminateProcess) at points of a start that stages a large release,
// drawn at random: whatever it was doing, every file of the cache root stays whole, and the next
// start runs a verified release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "portable/update/manifest.h"
#include "portable/update/store/verified_updates.h"
#include "portable/update/store/verify.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/launcher_instance.h"
#include "tests/e2e/offered_release.h"
#include "tests/net/feed_offer.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"
#include "tests/support/win/folder_change.h"
#include "tests/support/win/named_event.h"
#include "tests/win/cache_root_invariants.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::exeName;

constexpr std::uint32_t kLargeRevision = 30;
// The kills run in lanes, each a test of its own with a profile of its own, so that CTest runs
// them side by side: 3 lanes of 17 make 51 kills.
constexpr int kLanes = 3;
constexpr auto kRunLimit = 120s;

bool longRun() {
  const char* value = std::getenv("QOLU_LONG");
  return value != nullptr && std::string(value) == "1";
}

// The seed of the kill points: QOLU_KILL_SEED when set, to replay a failed run's draws, else a
// fresh one.
unsigned killSeed() {
  const char* value = std::getenv("QOLU_KILL_SEED");
  if (value != nullptr && *value != '\0')
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
  return std::random_device{}();
}

// Where a start is killed: each a point that the start reaches and that the test sees it reach, so
// that a kill lands in the phase it names however fast the machine is. The download is most of a
// start, so most kills land in it, each after a byte count drawn anew.
enum class KillPoint {
  kAtItsStart,     // seed preparation, the release choice, the client's creation
  kClientStarted,  // the update task beginning beside the client
  kDownloading,    // the executable streaming into its part file
  kStaged,         // the receipt written: pruning and the sweep under way
  kPruned,         // the older release gone: the check ending
  kClientEnded,    // the client told to end: its run being recorded, the check cancelled
};
constexpr double kPointWeights[] = {1, 1, 4, 1, 1, 1};

const char* nameOf(KillPoint point) {
  switch (point) {
    case KillPoint::kAtItsStart:
      return "at its start";
    case KillPoint::kClientStarted:
      return "client started";
    case KillPoint::kDownloading:
      return "downloading";
    case KillPoint::kStaged:
      return "staged";
    case KillPoint::kPruned:
      return "pruned";
    case KillPoint::kClientEnded:
      return "client ended";
  }
  return "?";
}

class LauncherKillTest : public FeedLauncherTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FeedLauncherTest::SetUp();
    // The programmable feed server, which says how much of the executable it has sent.
    useRelayFeed();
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

  // Waits until the start of `instance` reaches `point`; for a download, until the feed has sent
  // `bytes` of `large`'s executable. The client was started with `started` and --echo.
  Status reach(LauncherInstance& instance, KillPoint point, const test::NamedEvent& started,
               const Release& large, std::size_t bytes) {
    switch (point) {
      case KillPoint::kAtItsStart:
        return {};
      case KillPoint::kClientStarted:
        return instance.waitForSignal(started, kRunLimit, "the client's start");
      case KillPoint::kDownloading:
        return downloaded(large, bytes);
      case KillPoint::kStaged:
        return test::waitForFolder(
            store().Root, [&] { return cacheHas(receiptName(large.Revision)); }, kRunLimit,
            "the large release's receipt");
      case KillPoint::kPruned:
        return test::waitForFolder(
            store().Root, [&] { return !cacheHas(older_.SHA256 + ".exe"); }, kRunLimit,
            "the older release's removal");
      case KillPoint::kClientEnded:
        if (Status ran = instance.waitForSignal(started, kRunLimit, "the client's start"); !ran) {
          return ran;
        }
        instance.closeInput();  // the echoing client ends at the end of its input
        return {};
    }
    return fail("no such kill point");
  }

  // Waits until the feed has sent `bytes` of the executable, asking again while the server says
  // not yet (each request waits at most what its control exchange allows).
  Status downloaded(const Release& large, std::size_t bytes) {
    const std::string name = exeName(large);
    for (auto until = Clock::now() + kRunLimit; Clock::now() < until;) {
      const auto sent = session().bodySent(name, bytes, 15s);
      if (!sent) return fail(sent.error());
      if (*sent) return {};
    }
    return fail(std::to_string(bytes) + " bytes of the executable were never sent");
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

  // One start without a kill stages the large release and prunes the older one while its client
  // runs; the client, echoing its input, runs until the test ends it.
  resetCacheRoot();
  {
    auto instance = LauncherInstance::start(launcher(), "--echo", dir_.path());
    ASSERT_TRUE(instance) << instance.error().text();
    const Status pruned = test::waitForFolder(
        store().Root,
        [&] { return cacheHas(receiptName(kLargeRevision)) && !cacheHas(older_.SHA256 + ".exe"); },
        kRunLimit, "the large release staged and the older one pruned");
    instance->closeInput();
    ASSERT_TRUE(instance->wait(kRunLimit));
    ASSERT_TRUE(pruned) << pruned.error().text();
  }

  const unsigned seed = killSeed();
  std::cout << "kill moments drawn with seed " << seed << " in lane " << GetParam()
            << " (QOLU_KILL_SEED=" << seed << " draws them again)" << std::endl;
  std::mt19937 random(seed);
  std::discrete_distribution<int> drawPoint(std::begin(kPointWeights), std::end(kPointWeights));
  std::uniform_int_distribution<std::size_t> drawBytes(1, largeSize - 1);
  std::map<std::string, int> killsAt;

  int kills = 0, violations = 0, partFiles = 0, stagedBeforeKill = 0;
  int partFilesAfterCheck = 0, orphansAfterCheck = 0;
  for (int attempt = 0; kills < kKills && attempt < 4 * kKills; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    resetCacheRoot();
    const test::CacheSnapshot before = test::snapshotOf(store().Root);
    // Half the runs end normally and half as a startup failure, so both recordings are hit.
    const KillPoint point = static_cast<KillPoint>(drawPoint(random));
    const std::size_t bytes = drawBytes(random);
    SCOPED_TRACE(std::string("killed: ") + nameOf(point));
    // Routed anew, the executable's byte count starts again at this start's download.
    ASSERT_TRUE(session().route(exeName(large), {}));
    auto started = test::NamedEvent::create("client-started");
    ASSERT_TRUE(started) << started.error().text();
    const std::string tail = "--echo --started-event=" + started->name() +
                             (attempt % 2 == 0 ? " --exit-code=0" : " --exit-code=3");
    auto instance = LauncherInstance::start(launcher(), tail, dir_.path());
    ASSERT_TRUE(instance) << instance.error().text();
    const Status reached = reach(*instance, point, *started, large, bytes);
    EXPECT_TRUE(reached) << "the start never came to the kill point: " << reached.error().text();
    const bool killed = instance->kill();
    instance->endClients();
    if (!killed) continue;  // it had ended: not a kill
    ++kills;
    ++killsAt[nameOf(point)];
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
  std::string points;
  for (const auto& [name, count] : killsAt) {
    points += (points.empty() ? "" : ", ") + name + " " + std::to_string(count);
  }
  std::cout << "kills by point: " << points << std::endl;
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
}  // namespace qolu::test
