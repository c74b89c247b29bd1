// What a real launcher records when a staged release has ended: its failure counter, the
// last-normal record and the notice in the status file, and how it waits for the startup lock
// that another launcher holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "portable/win/lock_file.h"
#include "portable/win/performance_counter.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"
#include "tests/support/win/named_event.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;

// Far longer than a loaded machine takes to start a launcher and its client.
constexpr auto kClientStartLimit = 60s;

constexpr char kNotice[] = "1.4.1-native.27 连续两次启动后异常退出，下次启动跳过该版。";

// Staged release 27 over the seed; the feed offers nothing (404).
class ExitRecordingTest : public FeedLauncherTest {
 protected:
  void SetUp() override {
    FeedLauncherTest::SetUp();
    staged = release(27);
    stage(staged);
  }

  [[nodiscard]] std::optional<std::string> counter() const {
    return test::readFile(store().failurePath(staged));
  }
  [[nodiscard]] std::string startupLock() const { return joinPath(store().Root, "startup.lock"); }

  // How long ago, on the clock that every process shares, the client of the last run started.
  [[nodiscard]] std::optional<std::chrono::milliseconds> sinceClientStart() const {
    const auto text = test::readFile(recordPath());
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string key;
    std::int64_t value = 0, counter = 0, frequency = 0;
    while (lines >> key >> value) {
      if (key == "counter") counter = value;
      if (key == "frequency") frequency = value;
      if (key == "argc") break;
    }
    if (frequency == 0) return std::nullopt;
    return std::chrono::milliseconds((win::performanceCounter() - counter) * 1000 / frequency);
  }

  // Starts the launcher; once its client has started, waits `delay` and calls `clear`. The
  // delay is the time under test: how long after the client's end the lock comes free.
  Result<RunResult> startAndClearLater(const std::string& tail, std::chrono::milliseconds delay,
                                       const std::function<void()>& clear) {
    auto started = test::NamedEvent::create("client-started");
    if (!started) return fail(started.error());
    std::thread clearer([&] {
      const Status running = started->wait(kClientStartLimit, "the client");
      if (!running) ADD_FAILURE() << running.error().text();
      std::this_thread::sleep_for(delay);
      clear();
    });
    auto run = start(tail + " --started-event=" + started->name());
    clearer.join();
    return run;
  }

  Release staged;
};

struct RunCase {
  const char* name;
  const char* counterBefore;  // nullptr: no counter
  const char* tail;
  std::uint32_t exitCode;
  std::optional<std::string> counterAfter;
  std::optional<std::string> lastNormal;
  bool notice;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

const RunCase kRunCases[] = {
    {"FirstStartupFailure", nullptr, "--exit-code=3221225477", 3221225477u, "1\n", std::nullopt,
     false},
    {"SecondStartupFailureBarsIt", "1\n", "--exit-code=5", 5, "2\n", std::nullopt, true},
    {"NormalExit", "1\n", "", 0, std::nullopt, "release-0000000027.json", false},
    // Thirty seconds and more is no startup failure, whatever the exit code.
    {"LongRunEndingInError", "1\n", "--sleep-ms=30500 --exit-code=3", 3, std::nullopt, std::nullopt,
     false},
};

class RunRecordTest : public ExitRecordingTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunRecordTest, RecordsTheRun) {
  const RunCase& c = GetParam();
  if (c.counterBefore != nullptr) writeCounter(staged, c.counterBefore);
  const auto run = start(c.tail);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(ranAs(), store().Blob(staged));
  EXPECT_EQ(run->ExitCode, c.exitCode);
  EXPECT_EQ(counter(), c.counterAfter);
  EXPECT_EQ(cacheFile("last-normal.txt"), c.lastNormal);
  if (c.notice) {
    EXPECT_EQ(statusText(), kNotice);
  } else {
    // The update check's line stays the last one.
    EXPECT_EQ(statusText().rfind("本次启动 1.4.1-native.27", 0), 0u) << statusText();
  }
  EXPECT_TRUE(cacheHas("startup.lock"));
}

INSTANTIATE_TEST_SUITE_P(Runs, RunRecordTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitRecordingTest, GivesUpWhenTheStartupLockStaysHeldPastTheDeadline) {
  auto held = win::updateLock(startupLock());
  ASSERT_TRUE(held) << held.error().text();
  // The lock stays held until after the run: a launcher that kept on trying would not end.
  const auto run = start("--exit-code=5");
  ASSERT_TRUE(run) << run.error().text();
  const auto waited = sinceClientStart();
  EXPECT_EQ(run->ExitCode, 5u);
  EXPECT_EQ(counter(), std::nullopt);
  // It kept trying until the deadline, two seconds after the client ended.
  ASSERT_TRUE(waited.has_value());
  EXPECT_GE(*waited, 2s);
}

TEST_F(ExitRecordingTest, WaitsForAStartupLockReleasedBeforeTheDeadline) {
  auto held = win::updateLock(startupLock());
  ASSERT_TRUE(held) << held.error().text();
  const auto run =
      startAndClearLater("--sleep-ms=300 --exit-code=5", 1000ms, [&] { held->release(); });
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 5u);
  EXPECT_EQ(counter(), "1\n");
}

TEST_F(ExitRecordingTest, MakesOneAttemptWhenTheLockCannotBeOpenedForAnotherReason) {
  // A folder in the lock file's place: opening it as a file is refused with ERROR_ACCESS_DENIED.
  // It goes away as soon after the client's end as the held lock above, so a launcher that
  // retried on this error too would take the lock and record.
  const auto folder = test::pathFromUtf8(startupLock());
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const auto run = startAndClearLater("--sleep-ms=300 --exit-code=5", 1000ms,
                                      [&] { std::filesystem::remove(folder); });
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 5u);
  EXPECT_EQ(counter(), std::nullopt);
  EXPECT_FALSE(cacheHas("startup.lock"));
}

}  // namespace
}  // namespace qolu::test
