// Exit recording while the file services fail at each of their operations in turn: the failure
// counter and the last-normal record always hold their previous or their new content, and the next
// start runs a verified release, the seed when the staged one is now barred.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/update/store/startup_records.h"
#include "tests/support/reliability_report.h"
#include "tests/win/file_fault_sweep.h"

namespace qolu {
namespace {

using namespace std::chrono_literals;
using test::FaultStart;
using test::FaultSweepFigures;
using test::StagedStore;

constexpr std::uint32_t kStagedRevision = 27;

struct Case {
  const char* name;
  std::optional<std::string> counter;     // the failure counter before the run, if any
  std::optional<std::string> lastNormal;  // the last-normal record before the run, if any
  std::chrono::nanoseconds elapsed;
  std::int64_t exitCode;
};

const Case kCases[] = {
    {"first startup failure", std::nullopt, std::nullopt, 2s, 3},
    {"second startup failure", "1\n", "release-0000000027.json", 2s, 3},
    {"startup failure of a barred release", "2\n", std::nullopt, 2s, 3},
    {"normal exit after a failure", "1\n", "release-0000000028.json", 1s, 0},
    {"normal exit, no records yet", std::nullopt, std::nullopt, 40s, 0},
    {"late failure of a barred release", "2\n", "release-0000000027.json", 45s, 3},
};

TEST(RecordExitFaultsTest, EveryFailingFileOperationKeepsTheRecordsWhole) {
  test::ReliabilityReport report("fault injection");
  // Release images depend only on their tags, so every fresh cache root has this same release.
  const Release staged = StagedStore().release(kStagedRevision);

  FaultSweepFigures total;
  for (const Case& c : kCases) {
    const FaultStart start{c.name, [&](StagedStore& store, std::vector<std::uint8_t>&) {
                             store.stage(store.release(kStagedRevision));
                             if (c.counter) store.writeCounter(staged, *c.counter);
                             if (c.lastNormal) store.writeLastNormal(*c.lastNormal);
                             return store.store();
                           }};
    total += test::sweepFileFaults(start, [&](const Store& store) {
      return RecordExit(store, staged, c.elapsed, c.exitCode);
    });
  }
  EXPECT_GT(total.PointsTried, 20);
  EXPECT_EQ(total.Violations, 0);
  report.write(test::faultLine("RecordExit", total));
}

}  // namespace
}  // namespace qolu
