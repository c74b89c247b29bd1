// Startup-failure counters and the last-normal record over a real cache root.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "portable/update/store/startup_records.h"
#include "portable/win/fault_injection.h"
#include "portable/win/file.h"
#include "portable/win/windows_error.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_fixture.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/temp_dir.h"

namespace qolu {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

// Releases at or below this revision are neither barred nor recorded, which the rows with 26 and
// with 3 show; they hold only while this equals the seed's revision in the test configuration.
constexpr std::uint32_t kSeedRevision = 26;  // test::testConfig()
// This is the text a normal exit of revision 27 must leave in the last-normal record: the
// receipt's file name, with the revision padded to ten digits and no line feed after it.
constexpr std::string_view kOwnName = "release-0000000027.json";
constexpr std::string_view kOtherName = "release-0000000028.json";

// Only the revision and the version text differ between these releases. No receipt or executable
// is written for them, so the tests below work on the two record files alone.
Release releaseOf(std::uint32_t revision) {
  Release release = test::testRelease();
  release.Revision = revision;
  release.Version = "1.2.0-native." + std::to_string(revision);
  return release;
}

// GoogleTest builds a new fixture for each test, but the rows of a table within one test share its
// folder. A row therefore has to set the files it depends on through put(), including the ones
// that must be absent.
class StartupRecordsTest : public test::FileFixture {
 protected:
  const Store& store() const { return store_; }
  std::string counterOf(const Release& release) const { return store_.failurePath(release); }
  std::string lastNormal() const { return dir_.file("last-normal.txt"); }
  // Writes the file, or makes sure it is absent when `content` is empty.
  void put(const std::string& path, const std::optional<std::string>& content) {
    // A failed ASSERT returns only from this helper. The calling test is marked as failed but
    // carries on.
    if (content) {
      ASSERT_TRUE(writeFile(path, *content)) << path;
    } else {
      // A file that is already missing counts as removed, so a row can ask for absence without
      // knowing what the row before it left. Any other error fails the test, because a leftover
      // file would become the next row's input.
      const Status removed = win::removeFile(path);
      ASSERT_TRUE(removed || win::isMissing(removed.error()));
    }
  }

  // dir_ comes from the base class, so the folder exists before this member takes its path.
  Store store_{dir_.path(), test::testConfig(), nullptr};
};

TEST_F(StartupRecordsTest, CountsOnlyTheExactCounterTexts) {
  struct Case {
    std::optional<std::string> content;
    int count;
  };
  // Just the two texts "1\n" and "2\n" count; a near miss reads as 0 instead of being repaired.
  // The last row is 2 + 16384 = 16386 bytes long and checks that a valid beginning does not make a
  // valid counter.
  const Case kCases[] = {
      {std::nullopt, 0},
      {"1\n", 1},
      {"2\n", 2},
      {"3\n", 0},
      {"1", 0},
      {"1\r\n", 0},
      {"01\n", 0},
      {"", 0},
      {"2\n\n", 0},
      {"0\n", 0},
      {"2\n" + std::string(16384, ' '), 0},
  };
  const Release release = releaseOf(27);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content.value_or("(missing)"));
    put(counterOf(release), c.content);
    EXPECT_EQ(failureCount(store(), release), c.count);
  }
  // A folder where the counter should be cannot be read: 0.
  put(counterOf(release), std::nullopt);
  // The put() before this removes the file of the last row, since a folder cannot be created under
  // a name that a file holds.
  ASSERT_TRUE(win::createDirectories(counterOf(release)));
  EXPECT_EQ(failureCount(store(), release), 0);
}

TEST_F(StartupRecordsTest, BarsOnlyNewerReleasesThatFailedTwice) {
  struct Case {
    std::uint32_t revision;
    std::optional<std::string> counter;
    bool blocked;
  };
  // 4294967295 is the largest 32-bit unsigned value; a comparison in signed 32-bit arithmetic
  // would see -1 and place it below the seed. The last two rows have a full counter and still stay
  // unbarred, because their revisions are not above 26.
  const Case kCases[] = {
      {27, "2\n", true},
      {27, "1\n", false},
      {27, std::nullopt, false},
      {4294967295u, "2\n", true},
      {kSeedRevision, "2\n", false},
      {3, "2\n", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.revision);
    const Release release = releaseOf(c.revision);
    put(counterOf(release), c.counter);
    EXPECT_EQ(StartupBlocked(store(), release), c.blocked);
  }
}

TEST_F(StartupRecordsTest, ReadsTheLastNormalRecordAsItIs) {
  // A missing record reads as an empty text, not as an error.
  EXPECT_EQ(lastNormalReceipt(store()), "");
  put(lastNormal(), std::string(kOwnName) + "\n");
  EXPECT_EQ(lastNormalReceipt(store()), std::string(kOwnName) + "\n");  // nothing trimmed
  const std::string longer(20000, 'x');
  put(lastNormal(), longer);
  // Of the 20000 bytes, the first 16385 come back, which is 16 KiB and one byte. An oversized
  // record thus gives a cut text, not a failure.
  EXPECT_EQ(lastNormalReceipt(store()), longer.substr(0, 16385));
}

// One run recorded from a given state: what the counter and the last-normal record hold after.
TEST_F(StartupRecordsTest, RecordsEachKindOfRun) {
  // An empty optional stands for an absent file, before the run as well as after it. readFile()
  // also returns an optional, so one comparison checks both presence and content.
  struct Case {
    const char* name;
    std::uint32_t revision;
    std::chrono::nanoseconds elapsed;
    std::int64_t exitCode;
    std::optional<std::string> counterBefore;
    std::optional<std::string> lastNormalBefore;
    std::optional<std::string> counterAfter;
    std::optional<std::string> lastNormalAfter;
  };
  const std::string own(kOwnName);
  const std::string other(kOtherName);
  const auto none = std::nullopt;
  // A nonzero exit in less than 30 s raises the counter, which stops at 2; a counter that does not
  // parse starts again at 1. From exactly 30 s on, a failure deletes the counter and leaves the
  // last-normal record alone. Exit code 0 deletes the counter after a run of whatever length and
  // puts the release's own name in the record.
  const Case kCases[] = {
      {"first startup failure", 27, 5s, 3, none, other, "1\n", other},
      {"second startup failure", 27, 5s, 3, "1\n", none, "2\n", none},
      {"third startup failure", 27, 5s, 3, "2\n", none, "2\n", none},
      {"failure just inside the window", 27, 30s - 1ns, 3, "1\n", none, "2\n", none},
      {"negative exit code", 27, 1s, -1, none, none, "1\n", none},
      {"counter of other bytes", 27, 5s, 3, "3\n", none, "1\n", none},
      {"counter with CR LF", 27, 5s, 3, "1\r\n", none, "1\n", none},
      {"failure after exactly 30 s", 27, 30s, 3, "1\n", other, none, other},
      {"failure after 45 s", 27, 45s, 3, "2\n", other, none, other},
      {"normal exit", 27, 1s, 0, "2\n", none, none, own},
      {"normal exit after a long run", 27, 2h, 0, none, other, none, own},
      {"normal exit, record with a line feed", 27, 1s, 0, none, own + "\n", none, own},
      {"normal exit, record already right", 27, 1s, 0, "1\n", own, none, own},
      {"the seed fails", kSeedRevision, 2s, 3, "1\n", other, "1\n", other},
      {"the seed exits normally", kSeedRevision, 2s, 0, "1\n", none, "1\n", none},
      {"an older release fails", 3, 2s, 3, none, none, none, none},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Release release = releaseOf(c.revision);
    put(counterOf(release), c.counterBefore);
    put(lastNormal(), c.lastNormalBefore);
    const Status recorded = RecordExit(store(), release, c.elapsed, c.exitCode);
    ASSERT_TRUE(recorded) << recorded.error().text();
    EXPECT_EQ(readFile(counterOf(release)), c.counterAfter);
    EXPECT_EQ(readFile(lastNormal()), c.lastNormalAfter);
  }
}

// Which file operations a recording makes: the seed's runs touch nothing, and a last-normal
// record that already holds the name is not written again.
TEST_F(StartupRecordsTest, WritesOnlyWhatChanges) {
  struct Case {
    const char* name;
    std::uint32_t revision;
    std::int64_t exitCode;
    std::uint64_t operations;
  };
  // Reads are not counted: the third row has to compare the record with the name, yet its total is
  // 1.
  const Case kCases[] = {
      {"the seed fails", kSeedRevision, 3, 0},
      {"the seed exits normally", kSeedRevision, 0, 0},
      {"normal exit, record already right", 27, 0, 1},  // the counter's deletion only
      {"normal exit, record differs", 27, 0, 7},        // deletion, then a replacement (6)
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The expected count also picks the starting record: 7 starts from the other name, so a
    // replacement is due, and the other rows start from the name already wanted.
    put(lastNormal(), c.operations == 7 ? std::string(kOtherName) : std::string(kOwnName));
    // Zero makes no operation fail and restarts the count, so the total below belongs to this
    // row's recording alone.
    win::faults::failOperation(0);
    // No counter is ever written in this test, so the deletion counted for revision 27 is an
    // attempt on an absent file, and it still succeeds.
    ASSERT_TRUE(RecordExit(store(), releaseOf(c.revision), 1s, c.exitCode));
    EXPECT_EQ(win::faults::operationCount(), c.operations);
  }
}

TEST_F(StartupRecordsTest, ACounterThatCannotBeDeletedLeavesTheLastNormalRecord) {
  const Release release = releaseOf(27);
  put(counterOf(release), "1\n");
  put(lastNormal(), std::string(kOtherName));
  auto holder = win::openForReading(counterOf(release));  // held without delete sharing
  ASSERT_TRUE(holder);
  // Three of the four combinations run: a normal exit after 1 s and after 45 s, and a failure
  // after 45 s. Each of them starts by deleting the counter.
  for (const auto elapsed : {1s, 45s}) {
    for (const std::int64_t exitCode : {0, 3}) {
      if (exitCode == 3 && elapsed < 30s) continue;  // a startup failure deletes nothing
      SCOPED_TRACE(exitCode);
      const Status recorded = RecordExit(store(), release, elapsed, exitCode);
      ASSERT_FALSE(recorded);
      EXPECT_TRUE(win::isSharingViolation(recorded.error()));
      EXPECT_EQ(recorded.error().text(), win::windowsMessage(win::kErrorSharingViolation));
      // For exit code 0 this fixes the order: had the record been written before the deletion was
      // tried, it would now name revision 27.
      EXPECT_EQ(readFile(lastNormal()), std::string(kOtherName));
    }
  }
  ASSERT_TRUE(holder->close());
  EXPECT_EQ(readFile(counterOf(release)), "1\n");
}

TEST_F(StartupRecordsTest, AFailingWriteIsReturnedAndLeavesTheOtherFile) {
  const Release release = releaseOf(27);

  // The counter's replacement fails at its creation: the counter and the record stay.
  put(counterOf(release), "1\n");
  put(lastNormal(), std::string(kOtherName));
  // The count starts at this call, and a startup failure changes no file before it replaces the
  // counter, so operation 1 belongs to that replacement.
  win::faults::failOperation(1);
  Status recorded = RecordExit(store(), release, 5s, 3);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().windowsCode(), win::kErrorWriteFault);
  EXPECT_EQ(readFile(counterOf(release)), "1\n");
  EXPECT_EQ(readFile(lastNormal()), std::string(kOtherName));

  // The record's replacement fails at its creation, after the counter is gone.
  win::faults::failOperation(2);
  // A normal exit deletes the counter as operation 1, so operation 2 is the first step of
  // replacing the record.
  recorded = RecordExit(store(), release, 5s, 0);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().windowsCode(), win::kErrorWriteFault);
  // The deletion is not undone when the later write fails: the failures are forgotten while the
  // record still names the earlier release.
  EXPECT_EQ(readFile(counterOf(release)), std::nullopt);
  EXPECT_EQ(readFile(lastNormal()), std::string(kOtherName));
  // The full listing also shows that the failed replacements left no part file behind.
  EXPECT_EQ(test::listNames(dir_.path()), std::vector<std::string>{"last-normal.txt"});
}

TEST_F(StartupRecordsTest, AMissingCacheRootIsFineForADeletionButNotForAWrite) {
  // This folder is never created, so the store has a root path with nothing behind it.
  const Store missing{dir_.file("nope"), test::testConfig(), nullptr};
  const Release release = releaseOf(27);
  EXPECT_TRUE(RecordExit(missing, release, 45s, 3));  // deletion of an absent counter
  // After 5 s the failure has to be stored as "1\n", and recording does not create the root for
  // it. The error is the one for a missing folder, which the deletion above accepted as nothing to
  // do.
  const Status failed = RecordExit(missing, release, 5s, 3);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(win::isPathNotFound(failed.error()));
  EXPECT_EQ(failed.error().text(), win::windowsMessage(win::kErrorPathNotFound));
}

}  // namespace
}  // namespace qolu
