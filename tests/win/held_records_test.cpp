// The readers of the small state files while another program holds one of them without sharing
// reading (a backup tool, another program's writer): a held failure counter, last-normal record or
// receipt is not taken for a missing or invalid one, so nothing is started, recorded or deleted on
// the strength of what the file cannot say now.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "portable/update/store/candidates.h"
#include "portable/update/store/prune.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/verified_updates.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using namespace std::chrono_literals;
using test::StagedStore;

// An open that shares nothing: every reader is refused with ERROR_SHARING_VIOLATION until it
// closes.
win::UniqueFileHandle holdExclusively(const std::string& path) {
  win::UniqueFileHandle held(CreateFileW(win::toUtf16(path)->c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(held) << "could not hold " << path << ": " << GetLastError();
  return held;
}

TEST(HeldRecordsTest, AHeldCounterBarsTheReleaseAndIsNotCountedFromZero) {
  StagedStore staged;
  const Release release = staged.stage(staged.release(27));
  staged.writeCounter(release, "2\n");
  {
    const auto held = holdExclusively(staged.store().failurePath(release));
    // The counter may read 2: the release is neither started nor staged while that is unknown.
    EXPECT_TRUE(StartupBlocked(staged.store(), release));
    EXPECT_EQ(startupBlockedIfKnown(staged.store(), release), std::nullopt);
    const auto skipped = startable(staged.store(), release);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().text(), "its failure counter is held by another process");
    // A startup failure is not recorded as the first one.
    const Status recorded = RecordExit(staged.store(), release, 2s, 3);
    ASSERT_FALSE(recorded);
    EXPECT_TRUE(win::isSharingViolation(recorded.error()));
  }
  EXPECT_EQ(test::readFile(staged.store().failurePath(release)), "2\n");
  EXPECT_EQ(startupBlockedIfKnown(staged.store(), release), true);
}

// Pruning decides by the last-normal record, the receipts and the counters; while one of them is
// held it deletes no release it might protect.
TEST(HeldRecordsTest, PruningDeletesNothingThatAHeldFileMayProtect) {
  struct Case {
    const char* name;
    bool holdLastNormal;
    bool holdReceipt;
    bool holdCounter;
  };
  const Case kCases[] = {
      {"held last-normal record", true, false, false},
      {"held receipt of another release", false, true, false},
      {"held counter of the newest release", false, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StagedStore staged;
    const Release r27 = staged.stage(staged.release(27));
    const Release r28 = staged.stage(staged.release(28));
    const Release r29 = staged.stage(staged.release(29));
    const Release r30 = staged.stage(staged.release(30));
    staged.writeLastNormal(receiptName(27));
    staged.writeCounter(r28, "1\n");
    staged.writeCounter(r30, "1\n");
    // Without a hold, 28 goes: 30 and 29 are kept and 27 is the last normal release.
    const Store& store = staged.store();
    {
      win::UniqueFileHandle held;
      if (c.holdLastNormal) held = holdExclusively(joinPath(store.Root, "last-normal.txt"));
      if (c.holdReceipt) held = holdExclusively(store.receipt(r29));
      if (c.holdCounter) held = holdExclusively(store.failurePath(r30));
      Prune(store, staged.seed());
    }
    for (const Release& release : {r27, r28, r29, r30}) {
      EXPECT_TRUE(test::readFile(store.Blob(release))) << "release " << release.Revision;
      EXPECT_TRUE(test::readFile(store.receipt(release))) << "release " << release.Revision;
    }
    // Once the hold has gone, the next pruning decides as usual.
    Prune(store, staged.seed());
    EXPECT_FALSE(test::readFile(store.Blob(r28)));
    EXPECT_FALSE(test::readFile(store.receipt(r28)));
    EXPECT_TRUE(test::readFile(store.receipt(r27)));
  }
}

TEST(HeldRecordsTest, AHeldReceiptIsNamedBesideTheCandidates) {
  StagedStore staged;
  const Release r27 = staged.stage(staged.release(27));
  const Release r28 = staged.stage(staged.release(28));
  const auto held = holdExclusively(staged.store().receipt(r28));
  const CandidateList listed = listCandidates(staged.store());
  EXPECT_EQ(listed.Releases, std::vector<Release>{r27});
  EXPECT_EQ(listed.HeldReceipts, std::vector<std::string>{receiptName(28)});
}

}  // namespace
}  // namespace qolu
