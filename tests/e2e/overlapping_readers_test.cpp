// Real launchers record the runs of their clients in a known sequence, one after the other, while
// other processes loop the release choice's reads of the same small state files without a lock:
// after every run the failure counters and the last-normal record are exactly what the sequence
// says, so no recording is lost to a reader that had a file open at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/e2e/launcher_instance.h"
#include "tests/support/file_contents.h"
#include "tests/support/reliability_report.h"
#include "tests/support/win/named_event.h"

namespace qolu::test {
namespace {

using namespace std::chrono_literals;

constexpr int kReaders = 3;
constexpr auto kPeerLimit = 120s;

// The records of the two staged releases as the launcher keeps them.
struct Records {
  std::optional<std::string> Counter28;
  std::optional<std::string> Counter27;
  std::optional<std::string> LastNormal;
  bool operator==(const Records&) const = default;
};

std::string recordsText(const Records& r) {
  const auto text = [](const std::optional<std::string>& file) {
    return file ? "\"" + *file + "\"" : std::string("absent");
  };
  return "counter 28 " + text(r.Counter28) + ", counter 27 " + text(r.Counter27) +
         ", last-normal " + text(r.LastNormal);
}

class OverlappingReadersTest : public FeedLauncherTest {
 protected:
  void SetUp() override {
    FeedLauncherTest::SetUp();
    ASSERT_TRUE(applyToThisProcess(
        {{"LocalAppData", localAppData()}, {"TEMP", tempFolder()}, {"TMP", tempFolder()}}));
    newer_ = release(28);
    older_ = release(27);
    stage(older_);
    stage(newer_);
  }

  Records records() const {
    return Records{cacheFile(fileName(store().failurePath(newer_))),
                   cacheFile(fileName(store().failurePath(older_))), cacheFile("last-normal.txt")};
  }

  static std::string fileName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

  std::string roundsFile(int i) const {
    return dir_.file("reader-" + std::to_string(i) + ".rounds");
  }

  Release newer_;
  Release older_;
};

// What the launcher's rules make of one run: which release runs (the newest not barred, else the
// seed), and how its exit code changes the records.
struct Model {
  int Count28 = 0;
  int Count27 = 0;
  std::optional<std::string> LastNormal;

  [[nodiscard]] std::uint32_t running() const {
    if (Count28 < 2) return 28;
    if (Count27 < 2) return 27;
    return 26;
  }

  void record(std::uint32_t exitCode) {
    const std::uint32_t revision = running();
    if (revision == 26) return;  // the seed's runs leave no trace
    int& count = revision == 28 ? Count28 : Count27;
    if (exitCode != 0) {
      count = std::min(count + 1, 2);
      return;
    }
    count = 0;
    LastNormal = receiptName(revision);
  }

  [[nodiscard]] Records records() const {
    const auto counter = [](int count) -> std::optional<std::string> {
      if (count == 0) return std::nullopt;
      return std::to_string(count) + "\n";
    };
    return Records{counter(Count28), counter(Count27), LastNormal};
  }

  // Takes the state the cache root shows, so that a lost recording counts once.
  void resync(const Records& seen) {
    const auto count = [](const std::optional<std::string>& file) {
      return file == "1\n" ? 1 : file == "2\n" ? 2 : 0;
    };
    Count28 = count(seen.Counter28);
    Count27 = count(seen.Counter27);
    LastNormal = seen.LastNormal;
  }
};

TEST_F(OverlappingReadersTest, NoRecordingIsLostToAConcurrentReader) {
  test::ReliabilityReport report("concurrency");
  // Failures and normal exits in turn write and delete the counter, then two failures in a row
  // bar the release; then the same for the older one, whose first normal exit rewrites the
  // last-normal record; the seed runs last.
  std::vector<std::uint32_t> sequence;
  for (int release = 0; release < 2; ++release) {
    for (int i = 0; i < 10; ++i) sequence.insert(sequence.end(), {3, 0});
    sequence.insert(sequence.end(), {3, 3});
  }
  sequence.push_back(0);

  // Each reader says when it has made its first round of reads; one event tells them all to stop.
  auto stop = test::NamedEvent::create("readers-stop");
  ASSERT_TRUE(stop) << stop.error().text();
  std::vector<test::NamedEvent> ready;
  std::vector<LauncherInstance> readers;
  for (int i = 0; i < kReaders; ++i) {
    auto event = test::NamedEvent::create("reader-ready");
    ASSERT_TRUE(event) << event.error().text();
    ready.push_back(std::move(*event));
    auto reader = LauncherInstance::start(besideTests("cache_root_peer.exe"),
                                          "read \"" + besideTests("good.json") + "\" \"" +
                                              store().Root + "\" \"" + roundsFile(i) + "\" " +
                                              ready.back().name() + " " + stop->name(),
                                          dir_.path());
    ASSERT_TRUE(reader) << reader.error().text();
    readers.push_back(std::move(*reader));
  }
  for (int i = 0; i < kReaders; ++i) {
    const Status reading =
        readers[i].waitForSignal(ready[i], kPeerLimit, "reader " + std::to_string(i));
    ASSERT_TRUE(reading) << reading.error().text();
  }

  Model model;
  int lost = 0, wrongStarts = 0;
  for (std::size_t step = 0; step < sequence.size(); ++step) {
    SCOPED_TRACE("run " + std::to_string(step + 1) + ", exit code " +
                 std::to_string(sequence[step]));
    const std::uint32_t expectedRevision = model.running();
    const auto run = start("--exit-code=" + std::to_string(sequence[step]));
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->ExitCode, sequence[step]);
    const Release expected = expectedRevision == 28   ? newer_
                             : expectedRevision == 27 ? older_
                                                      : seed();
    if (ranAs() != store().Blob(expected)) {
      ++wrongStarts;
      ADD_FAILURE() << "ran " << ranAs() << " instead of release " << expected.Revision;
    }
    model.record(sequence[step]);
    const Records seen = records();
    if (seen != model.records()) {
      ++lost;
      ADD_FAILURE() << "recording lost: " << recordsText(seen) << " instead of "
                    << recordsText(model.records());
      model.resync(seen);
    }
  }
  EXPECT_EQ(records(), (Records{"2\n", "2\n", receiptName(27)}));

  const Status stopped = stop->set();
  ASSERT_TRUE(stopped) << stopped.error().text();
  std::uint64_t rounds = 0;
  for (int i = 0; i < kReaders; ++i) {
    const auto code = readers[i].wait(kPeerLimit);
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, 0u);
    rounds += std::stoull(test::readFile(roundsFile(i)).value_or("0"));
  }
  // Each reader went on reading through the whole sequence, not only at its start.
  EXPECT_GT(rounds, static_cast<std::uint64_t>(kReaders) * sequence.size());
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wrongStarts, 0);
  report.write("overlap: launchers in sequence: " + std::to_string(sequence.size()) +
               ", reader processes: " + std::to_string(kReaders) + ", reader rounds: " +
               std::to_string(rounds) + ", recordings lost: " + std::to_string(lost));
}

}  // namespace
}  // namespace qolu::test
