// Real launchers beside a scanner of the tests' own (tests/e2e/scanner), which holds each new or
// changed file of the user's application-data folder without delete sharing, as a real-time virus
// scanner, an indexer or a backup tool does: the first start, staging, the next start, pruning and
// the exit recording of a failing release all still work with holds of 0.2 s and 2 s; a hold that
// never ends gives the start's error box within a bounded time, the check's failure in the status
// line, and leaves nothing that a later start trips over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/win/windows_error.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/launcher_instance.h"
#include "tests/support/file_contents.h"
#include "tests/support/message_box_trace.h"
#include "tests/support/reliability_report.h"
#include "tests/support/win/named_event.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kScannerLimit = 60s;

// The scanner process over a folder; stop() ends it and says how many files it held.
class ScannerProcess {
 public:
  static Result<ScannerProcess> start(const std::string& folder, const std::string& hold,
                                      const std::string& heldFile, const std::string& namePart,
                                      const std::string& workingFolder) {
    auto ready = test::NamedEvent::create("scanner-ready");
    if (!ready) return fail(ready.error());
    auto stop = test::NamedEvent::create("scanner-stop");
    if (!stop) return fail(stop.error());
    std::string tail = "\"" + folder + "\" " + hold + " " + ready->name() + " " + stop->name() +
                       " \"" + heldFile + "\"";
    if (!namePart.empty()) tail += " " + namePart;
    auto process = LauncherInstance::start(besideTests("scanner.exe"), tail, workingFolder);
    if (!process) return fail(process.error());
    if (Status watching = process->waitForSignal(*ready, kScannerLimit, "the scanner's watch");
        !watching) {
      return fail(watching.error());
    }
    return ScannerProcess(std::move(*process), std::move(*stop), heldFile);
  }

  // Ends the scanner, which lets go of every file; the number of holds it made.
  Result<std::uint64_t> stop() {
    if (Status set = stop_.set(); !set) return fail(set.error());
    auto code = process_.wait(kScannerLimit);
    if (!code) return fail(code.error());
    if (*code != 0) return fail("the scanner ended with " + std::to_string(*code));
    const auto report = test::readFile(heldFile_);
    if (!report) return fail("the scanner wrote no report");
    return std::stoull(*report);
  }

 private:
  ScannerProcess(LauncherInstance process, test::NamedEvent stop, std::string heldFile)
      : process_(std::move(process)), stop_(std::move(stop)), heldFile_(std::move(heldFile)) {}

  LauncherInstance process_;
  test::NamedEvent stop_;
  std::string heldFile_;
};

// The figures of one test's reliability line.
struct Figures {
  bool CountsRecordings = true;  // false where a hold that never ends must lose them
  int Starts = 0;
  int ClientsRan = 0;
  int Staged = 0;
  int RecordingsLost = 0;
  int Hangs = 0;
  int ErrorBoxes = 0;        // where the hold never ends
  int FailuresReported = 0;  // the same
  std::uint64_t Holds = 0;

  [[nodiscard]] std::string line(const std::string& hold) const {
    const auto item = [](auto number, const char* label) {
      return ", " + std::to_string(number) + " " + label;
    };
    std::string text = "holds " + hold + ": " + std::to_string(Starts) + " starts" +
                       item(ClientsRan, "clients ran") + item(Staged, "releases staged");
    if (CountsRecordings) {
      text += item(RecordingsLost, "recordings lost");
    } else {
      text += item(ErrorBoxes, "error boxes") + item(FailuresReported, "check failures reported");
    }
    return text + item(Hangs, "hangs") + item(Holds, "files held");
  }
};

class ScannerTest : public FeedLauncherTest {
 protected:
  Result<ScannerProcess> scan(const std::string& hold, const std::string& namePart = "") {
    return ScannerProcess::start(
        localAppData(), hold, dir_.file("held-" + std::to_string(++scans_)), namePart, dir_.path());
  }

  // Starts the launcher, counting the start, a hang (no end within the run's limit) and whether
  // `expected` ran.
  std::optional<RunResult> run(const std::string& tail, const std::string& expected) {
    ++figures_.Starts;
    auto result = start(tail);
    if (!result) {
      ++figures_.Hangs;
      ADD_FAILURE() << result.error().text();
      return std::nullopt;
    }
    if (!expected.empty()) {
      EXPECT_EQ(ranAs(), expected);
      if (ranAs() == expected) ++figures_.ClientsRan;
    }
    return std::move(*result);
  }

  // The check of `running` reported `staged` as staged for the next start.
  void expectStaged(const Release& running, const Release& staged) {
    const std::string expected =
        "本次启动 " + running.Version + "。已验签并下载 " + staged.Version + "，下次启动使用。";
    EXPECT_EQ(statusText(), expected);
    if (statusText() == expected && cacheFile(receiptName(staged.Revision))) ++figures_.Staged;
  }

  // The failure counter of `release` holds `expected` after a recording.
  void expectCounter(const Release& release, const std::optional<std::string>& expected) {
    const auto counter = test::readFile(store().failurePath(release));
    EXPECT_EQ(counter, expected);
    if (counter != expected) ++figures_.RecordingsLost;
  }

  Figures figures_;
  int scans_ = 0;
};

struct Hold {
  const char* name;  // for the reliability line
  const char* milliseconds;
};

class FiniteHoldTest : public ScannerTest, public ::testing::WithParamInterface<Hold> {};

TEST_P(FiniteHoldTest, EveryStepOfTheUpdateCycleWaitsTheHoldOut) {
  test::ReliabilityReport report("scanner");
  auto scanner = scan(GetParam().milliseconds);
  ASSERT_TRUE(scanner) << scanner.error().text();
  const Release r27 = release(27), r28 = release(28), r29 = release(29), r30 = release(30);

  // The first start installs the seed, whose part file the scanner holds as soon as it appears,
  // and stages 27.
  publish(r27);
  auto first = run(untilCheckReported(seed().Version), seedPath());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ExitCode, 0u);
  expectStaged(seed(), r27);

  // The next starts run what the one before staged, and stage the next release.
  publish(r28);
  ASSERT_TRUE(run(untilCheckReported(r27.Version), store().Blob(r27)));
  expectStaged(r27, r28);
  EXPECT_EQ(cacheFile("last-normal.txt"), receiptName(27));
  publish(r29);
  ASSERT_TRUE(run(untilCheckReported(r28.Version), store().Blob(r28)));
  expectStaged(r28, r29);

  // Pruning after 30 is staged removes 27, neither kept, running nor the last normal one (28).
  publish(r30);
  ASSERT_TRUE(run(untilCheckReported(r29.Version), store().Blob(r29)));
  expectStaged(r29, r30);
  EXPECT_FALSE(cacheHas(r27.SHA256 + ".exe"));
  EXPECT_FALSE(cacheHas(receiptName(27)));
  EXPECT_TRUE(cacheHas(receiptName(28)));

  // 30 fails at start-up twice in a row, each recording right after the last one changed the
  // counter, which the scanner may still hold; then 29 runs again.
  auto failed = run("--exit-code=3", store().Blob(r30));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->ExitCode, 3u);
  expectCounter(r30, "1\n");
  failed = run("--exit-code=3", store().Blob(r30));
  ASSERT_TRUE(failed);
  expectCounter(r30, "2\n");
  EXPECT_EQ(statusText(), r30.Version + " 连续两次启动后异常退出，下次启动跳过该版。");
  ASSERT_TRUE(run("", store().Blob(r29)));

  auto holds = scanner->stop();
  ASSERT_TRUE(holds) << holds.error().text();
  figures_.Holds = *holds;
  // The scanner really stood in the way: it held the seed, the releases and their receipts.
  EXPECT_GT(*holds, 10u);
  EXPECT_EQ(figures_.RecordingsLost, 0);
  EXPECT_EQ(figures_.Hangs, 0);
  report.write(figures_.line(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Holds, FiniteHoldTest,
                         ::testing::Values(Hold{"0.2 s", "200"}, Hold{"2 s", "2000"}),
                         [](const auto& info) {
                           return std::string(info.param.milliseconds) + "ms";
                         });

TEST_F(ScannerTest, AHoldThatNeverEndsFailsInBoundedTimeAndLeavesNothingToTripOver) {
  test::ReliabilityReport report("scanner");
  figures_.CountsRecordings = false;
  const std::string held = win::windowsMessage(win::kErrorSharingViolation);

  // The first start cannot rename the seed into place: the error box, within the seed's budget.
  {
    auto scanner = scan("endless");
    ASSERT_TRUE(scanner) << scanner.error().text();
    auto refused = run("", "");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->ExitCode, 1u);
    const auto box = test::findMessageBoxCall(refused->Trace);
    ASSERT_TRUE(box.has_value()) << refused->Trace;
    EXPECT_EQ(box->Text, "无法在本机应用数据目录准备客户端：" + held);
    if (box->Text == "无法在本机应用数据目录准备客户端：" + held) ++figures_.ErrorBoxes;
    EXPECT_FALSE(clientRecord().has_value());
    auto holds = scanner->stop();
    ASSERT_TRUE(holds) << holds.error().text();
    figures_.Holds += *holds;
  }

  // Once the scanner has gone, the next start finds nothing in its way: the seed runs.
  const Release r27 = release(27), r28 = release(28), r29 = release(29), r30 = release(30);
  publish(r27);
  ASSERT_TRUE(run(untilCheckReported(seed().Version), seedPath()));
  expectStaged(seed(), r27);

  // Staging under a hold that never ends: the check reports its failure once its budget is spent.
  {
    auto scanner = scan("endless");
    ASSERT_TRUE(scanner) << scanner.error().text();
    publish(r28);
    ASSERT_TRUE(run(untilCheckReported(r27.Version), store().Blob(r27)));
    const std::string failed = "本次启动 " + r27.Version + "。本次检查未完成。" + held;
    EXPECT_EQ(statusText(), failed);
    if (statusText() == failed) ++figures_.FailuresReported;
    EXPECT_FALSE(cacheHas(receiptName(28)));
    auto holds = scanner->stop();
    ASSERT_TRUE(holds) << holds.error().text();
    figures_.Holds += *holds;
  }

  // Pruning beside a hold on 28's executable that never ends: 28 is left whole for the next
  // check, which removes it once the hold has gone.
  stage(r28);
  stage(r29);
  {
    auto scanner = scan("endless", r28.SHA256);  // holds 28's executable from now on
    ASSERT_TRUE(scanner) << scanner.error().text();
    publish(r30);
    ASSERT_TRUE(run(untilCheckReported(r29.Version), store().Blob(r29)));
    expectStaged(r29, r30);
    EXPECT_TRUE(cacheHas(r28.SHA256 + ".exe"));
    EXPECT_TRUE(cacheHas(receiptName(28)));
    auto holds = scanner->stop();
    ASSERT_TRUE(holds) << holds.error().text();
    EXPECT_GE(*holds, 1u);
    figures_.Holds += *holds;
  }
  const Release r31 = release(31);
  publish(r31);
  ASSERT_TRUE(run(untilCheckReported(r30.Version), store().Blob(r30)));
  expectStaged(r30, r31);
  EXPECT_FALSE(cacheHas(r28.SHA256 + ".exe"));
  EXPECT_FALSE(cacheHas(receiptName(28)));

  EXPECT_EQ(figures_.Hangs, 0);
  report.write(figures_.line("endless"));
}

}  // namespace
}  // namespace qolu::test
