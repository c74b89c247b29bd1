// Sixteen real launchers over one cache root at once: while the feed offers a new release only one
// of them checks it, and when their release fails at start-up they record one at a time under the
// startup lock, or give up after its deadline; no file of the cache root is ever corrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "portable/win/lock_file.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/launcher_instance.h"
#include "tests/support/file_contents.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"
#include "tests/support/win/folder_change.h"
#include "tests/support/win/named_event.h"
#include "tests/win/cache_root_invariants.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLaunchers = 16;
constexpr auto kRunLimit = 120s;
// The deadline after which a launcher gives up waiting for the startup lock.
constexpr auto kLockDeadline = 2s;

// Launchers started one right after the other, without waiting, and how each one ended.
struct Fleet {
  std::vector<LauncherInstance> Launchers;
  std::vector<test::NamedEvent> Started;  // each set by its launcher's client once it runs
  std::vector<Clock::time_point> Ended;
  std::vector<std::uint32_t> ExitCodes;
};

class ConcurrentLaunchersTest : public FeedLauncherTest {
 protected:
  void SetUp() override {
    FeedLauncherTest::SetUp();
    ASSERT_TRUE(applyToThisProcess(
        {{"LocalAppData", localAppData()}, {"TEMP", tempFolder()}, {"TMP", tempFolder()}}));
  }

  std::string clientRecord(int i) const {
    return dir_.file("client-" + std::to_string(i) + ".txt");
  }

  // Starts the launchers, the client of each told `tail` and where to write its record. With
  // "--echo" the clients run until endClients().
  Fleet startFleet(const std::string& tail) {
    Fleet fleet;
    for (int i = 0; i < kLaunchers; ++i) {
      std::filesystem::remove(test::pathFromUtf8(clientRecord(i)));
      auto started = test::NamedEvent::create("client-started");
      EXPECT_TRUE(started) << started.error().text();
      if (!started) break;
      auto instance = LauncherInstance::start(
          launcher(), tail + " --record=" + clientRecord(i) + " --started-event=" + started->name(),
          dir_.path());
      EXPECT_TRUE(instance) << instance.error().text();
      if (!instance) break;
      fleet.Launchers.push_back(std::move(*instance));
      fleet.Started.push_back(std::move(*started));
    }
    return fleet;
  }

  // Waits for every launcher at once, so that each end time is its own.
  static void waitFor(Fleet& fleet) {
    fleet.Ended.assign(fleet.Launchers.size(), {});
    fleet.ExitCodes.assign(fleet.Launchers.size(), 0xFFFFFFFF);
    {
      std::vector<std::jthread> waiters;
      for (std::size_t i = 0; i < fleet.Launchers.size(); ++i) {
        waiters.emplace_back([&fleet, i] {
          const auto code = fleet.Launchers[i].wait(kRunLimit);
          fleet.Ended[i] = Clock::now();
          if (code) fleet.ExitCodes[i] = *code;
        });
      }
    }
  }

  // Waits until every client has started; an error when a launcher ends before its client says
  // so.
  static Status allClientsStarted(const Fleet& fleet) {
    const auto until = Clock::now() + kRunLimit;
    for (std::size_t i = 0; i < fleet.Launchers.size(); ++i) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      const Status started = fleet.Launchers[i].waitForSignal(
          fleet.Started[i], std::max(left, 0ms), "the client of launcher " + std::to_string(i));
      if (!started) return started;
    }
    return {};
  }

  // Ends every client at once: each one's standard input reaches its end. Returns the moment
  // before the first input closes, which no client's end, and so no launcher's deadline for the
  // startup lock, can precede.
  static Clock::time_point endClients(Fleet& fleet) {
    const Clock::time_point before = Clock::now();
    for (LauncherInstance& launcher : fleet.Launchers) launcher.closeInput();
    return before;
  }

  // How many clients wrote their record, each having run as `program`.
  int clientsStartedAs(const std::string& program) const {
    int started = 0;
    for (int i = 0; i < kLaunchers; ++i) {
      const auto record = readClientRecord(clientRecord(i));
      if (record && !record->Args.empty() && record->Args.front() == program) ++started;
    }
    return started;
  }

  int corruptFiles(const test::CacheSnapshot& before) {
    const test::ContentCheck check = test::contentViolations(store(), before);
    for (const std::string& violation : check.Violations) ADD_FAILURE() << violation;
    EXPECT_EQ(check.PartFiles, 0);
    return static_cast<int>(check.Violations.size()) + check.PartFiles;
  }

  std::string lockPath() const { return joinPath(store().Root, "startup.lock"); }
};

TEST_F(ConcurrentLaunchersTest, SixteenAtOnceCheckTheFeedOnce) {
  test::ReliabilityReport report("concurrency");
  useRelayFeed();
  const Release newer = release(27);
  publish(newer);
  // The manifest takes its time, so the first check still holds the update lock while the
  // other launchers start; their checks must then give up at once instead of asking too.
  ASSERT_TRUE(session().route("latest.json", {{"delay_ms", "10000"}}));

  // An empty cache root: all of them install the seed at the same time as well. The clients
  // run until the release has been staged.
  Fleet fleet = startFleet("--echo");
  ASSERT_EQ(fleet.Launchers.size(), static_cast<std::size_t>(kLaunchers));
  const Status started = allClientsStarted(fleet);
  EXPECT_TRUE(started) << started.error().text();
  const Status staged = test::waitForFolder(
      store().Root, [&] { return cacheHas(receiptName(newer.Revision)); }, kRunLimit,
      "the receipt of the new release");
  EXPECT_TRUE(staged) << staged.error().text();
  endClients(fleet);
  waitFor(fleet);
  for (const std::uint32_t code : fleet.ExitCodes) EXPECT_EQ(code, 0u);

  const int clients = clientsStartedAs(seedPath());
  EXPECT_EQ(clients, kLaunchers);
  const int manifests = session().requestCount("latest.json").value_or(-1);
  const int downloads = session().requestCount("files/" + newer.SHA256 + ".exe").value_or(-1);
  EXPECT_EQ(manifests, 1);
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(cacheHas(receiptName(newer.Revision)));
  const int corrupt = corruptFiles({});

  const auto next = start("--sleep-ms=0");
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(ranAs(), store().Blob(newer));
  report.write(std::to_string(kLaunchers) + " launchers at once over one cache root: " +
               "clients started: " + std::to_string(clients) + ", manifest requests: " +
               std::to_string(manifests) + ", downloads: " + std::to_string(downloads) +
               ", corrupt files: " + std::to_string(corrupt));
}

TEST_F(ConcurrentLaunchersTest, SixteenStartupFailuresRecordOneAtATime) {
  test::ReliabilityReport report("concurrency");
  const Release failing = release(27);
  stage(failing);
  const std::string counter = store().failurePath(failing);

  // All clients end at the same moment, once all have started. The test holds the startup lock
  // itself then: not at all, for less than the launchers' deadline, and past it.
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> held;  // after the clients' end
    std::optional<std::string> counter;             // what the counter then holds
  };
  const Case kCases[] = {
      {"the lock is free", std::nullopt, "2\n"},
      {"the lock is held within the deadline", 1000ms, "2\n"},
      {"the lock is held past the deadline", 4000ms, std::nullopt},
  };
  int recordings = 0, tookLock = 0, gaveUp = 0, corrupt = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(test::pathFromUtf8(counter));
    const test::CacheSnapshot before = test::snapshotOf(store().Root);
    std::optional<win::LockHandle> held;
    if (c.held) {
      auto lock = win::updateLock(lockPath());
      ASSERT_TRUE(lock) << lock.error().text();
      held.emplace(std::move(*lock));
    }
    Fleet fleet = startFleet("--echo --exit-code=3");
    ASSERT_EQ(fleet.Launchers.size(), static_cast<std::size_t>(kLaunchers));
    const Status started = allClientsStarted(fleet);
    ASSERT_TRUE(started) << started.error().text();
    const Clock::time_point ended = endClients(fleet);
    Clock::time_point released = Clock::time_point::max();
    std::jthread holder;
    if (held) {
      released = ended + *c.held;
      holder = std::jthread([&held, released] {
        std::this_thread::sleep_until(released);
        held->release();
      });
    }
    waitFor(fleet);
    holder = {};

    EXPECT_EQ(clientsStartedAs(store().Blob(failing)), kLaunchers);
    for (int i = 0; i < kLaunchers; ++i) {
      SCOPED_TRACE("launcher " + std::to_string(i));
      EXPECT_EQ(fleet.ExitCodes[i], 3u);
      ++recordings;
      if (c.counter) {
        // Each one waited for the lock and recorded once it was free.
        if (held) {
          EXPECT_GE(fleet.Ended[i], released);
        }
        ++tookLock;
      } else {
        // Each one gave up after the deadline, while the lock was still held.
        EXPECT_GE(fleet.Ended[i] - ended, kLockDeadline);
        EXPECT_LT(fleet.Ended[i], released);
        ++gaveUp;
      }
    }
    EXPECT_EQ(test::readFile(counter), c.counter);
    corrupt += corruptFiles(before);
  }
  report.write(std::to_string(kLaunchers) + " startup failures at once, 3 times: " +
               "recordings: " + std::to_string(recordings) +
               ", took the startup lock: " + std::to_string(tookLock) +
               ", gave up after the deadline: " + std::to_string(gaveUp) +
               ", corrupt files: " + std::to_string(corrupt));
}

}  // namespace
}  // namespace qolu::test
