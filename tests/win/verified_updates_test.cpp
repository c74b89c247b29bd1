// The walk of startable staged releases over a real cache root: which releases it hands over, in
// which order, and that it reads no executable it does not need.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "portable/update/store/verified_updates.h"
#include "tests/win/read_trace.h"
#include "tests/win/staged_store.h"

namespace qolu {
namespace {

using test::readsLeaveTrace;
using test::ReadTrace;
using test::StagedStore;

enum class State { kNotStaged, kIntact, kMissing, kDamaged, kFailedOnce, kBarred };

// Puts the release in `state` into the cache root.
void arrange(StagedStore& staged, const Release& release, State state) {
  if (state == State::kNotStaged) return;
  staged.writeReceipt(release);
  if (state != State::kMissing) staged.writeExecutable(release);
  if (state == State::kDamaged) staged.damageExecutable(release);
  if (state == State::kFailedOnce) staged.writeCounter(release, "1\n");
  if (state == State::kBarred) staged.writeCounter(release, "2\n");
}

// Every release the walk hands over when the consumer never stops it.
std::vector<Release> walkAll(const Store& store) {
  std::vector<Release> handed;
  VerifiedUpdates(store, [&](const Release& release, const VerifiedExecutable&) {
    handed.push_back(release);
    return false;
  });
  return handed;
}

class VerifiedUpdatesTest : public ::testing::Test {
 protected:
  StagedStore staged_;
};

TEST(VerifiedUpdates, HandsOverTheStartableReleasesNewestFirst) {
  struct Case {
    std::string_view Name;
    State Newer;  // revision 28
    State Older;  // revision 27
    bool NewerHanded;
    bool OlderHanded;
  };
  const Case kCases[] = {
      {"nothing staged", State::kNotStaged, State::kNotStaged, false, false},
      {"both intact", State::kIntact, State::kIntact, true, true},
      {"newer failed at start once", State::kFailedOnce, State::kIntact, true, true},
      {"newer barred", State::kBarred, State::kIntact, false, true},
      {"newer without its executable", State::kMissing, State::kIntact, false, true},
      {"newer damaged", State::kDamaged, State::kIntact, false, true},
      {"barred and damaged", State::kBarred, State::kDamaged, false, false},
      {"damaged and without its executable", State::kDamaged, State::kMissing, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    StagedStore staged;
    const Release newer = staged.release(28);
    const Release older = staged.release(27);
    arrange(staged, older, c.Older);
    arrange(staged, newer, c.Newer);

    std::vector<Release> expected;
    if (c.NewerHanded) expected.push_back(newer);
    if (c.OlderHanded) expected.push_back(older);
    EXPECT_EQ(walkAll(staged.store()), expected);
  }
}

TEST_F(VerifiedUpdatesTest, StopsAtOnceWhenTheConsumerTakesARelease) {
  if (!readsLeaveTrace(staged_.store().Root)) GTEST_SKIP() << "reads leave no access time here";
  const Release newer = staged_.stage(staged_.release(28));
  const Release older = staged_.stage(staged_.release(27));
  const ReadTrace olderRead(staged_.store().Blob(older));

  std::vector<Release> handed;
  VerifiedUpdates(staged_.store(), [&](const Release& release, const VerifiedExecutable&) {
    handed.push_back(release);
    return true;
  });

  EXPECT_EQ(handed, std::vector<Release>{newer});
  EXPECT_FALSE(olderRead.read()) << "the release after the one taken was verified";
  // The trace does show a verification: a walk that goes on reads the older executable.
  EXPECT_EQ(walkAll(staged_.store()), (std::vector<Release>{newer, older}));
  EXPECT_TRUE(olderRead.read());
}

TEST_F(VerifiedUpdatesTest, SkipsABarredReleaseWithoutVerifyingIt) {
  if (!readsLeaveTrace(staged_.store().Root)) GTEST_SKIP() << "reads leave no access time here";
  const Release newer = staged_.stage(staged_.release(28));
  const Release older = staged_.stage(staged_.release(27));
  staged_.writeCounter(newer, "2\n");
  const ReadTrace newerRead(staged_.store().Blob(newer));
  const ReadTrace olderRead(staged_.store().Blob(older));

  EXPECT_EQ(walkAll(staged_.store()), std::vector<Release>{older});
  EXPECT_FALSE(newerRead.read()) << "the barred release was verified";
  EXPECT_TRUE(olderRead.read());
}

}  // namespace
}  // namespace qolu
