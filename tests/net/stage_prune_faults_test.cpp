// Staging and the pruning after it while the file services fail at each of their operations in
// turn, against the programmable feed server: no receipt ever names an executable that was not
// verified, nothing is left half-written, and the next start runs a verified release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "portable/update/store/prune.h"
#include "portable/update/store/stage.h"
#include "portable/win/winhttp_client.h"
#include "tests/net/feed_session_fixture.h"
#include "tests/net/feed_offer.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"
#include "tests/win/file_fault_sweep.h"

namespace qolu {
namespace {

using test::FaultStart;
using test::FaultSweepFigures;
using test::StagedStore;

constexpr std::uint32_t kRunning = 27;
constexpr std::uint32_t kOffered = 30;
// Copied in pieces of 64 KiB: many writes, each a fault point of its own.
constexpr std::size_t kLargeImageSize = 1024 * 1024;

Status stageAndPrune(const Store& store, const Release& running) {
  auto staged = Stage(store, {}, running.Revision);
  if (!staged) return fail(staged.error());
  if (*staged) Prune(store, running);
  return {};
}

// A part file left by a writer that died a day and more ago: pruning sweeps it.
void leaveOldPartFile(StagedStore& staged) {
  staged.writeOther(".qolu-12345.part", "half");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
  std::filesystem::last_write_time(
      test::pathFromUtf8(joinPath(staged.store().Root, ".qolu-12345.part")), old);
}

class StagePruneFaultsTest : public test::FeedFixture {
 protected:
  void TearDown() override { win::faults::failOperation(0); }

  // The feed offers `release` with `image` as its executable.
  void publish(const Release& release, const std::vector<std::uint8_t>& image) {
    ASSERT_TRUE(test::offerRelease(feed(), release, test::signedManifest(release), image));
  }

  Store overFeed(const Store& store) const {
    return test::overFeed(store, feed().httpFeed(), HTTPClient());
  }
};

TEST_F(StagePruneFaultsTest, EveryFailingFileOperationLeavesAVerifiedReleaseToRun) {
  test::ReliabilityReport report("fault injection");
  // Release images depend only on their tags: every fresh cache root has these same releases.
  StagedStore probe;
  const Release running = probe.release(kRunning);
  const std::vector<std::uint8_t> largeImage = test::clientImage("large", kLargeImageSize);
  const Release large =
      probe.releaseOf(kOffered, "large", std::string(largeImage.begin(), largeImage.end()));

  struct Offer {
    const char* name;
    Release release;
    std::vector<std::uint8_t> image;
    bool executablePresent;  // downloaded by an earlier run that stopped before the receipt
  };
  const std::vector<std::uint8_t> ownImage = test::clientImage("offered");
  const Offer kOffers[] = {
      {"a new release, three staged ones of which one is pruned",
       probe.releaseOf(kOffered, "offered", std::string(ownImage.begin(), ownImage.end())),
       ownImage, false},
      {"a new release whose executable is already in place",
       probe.releaseOf(kOffered, "offered", std::string(ownImage.begin(), ownImage.end())),
       ownImage, true},
      {"a large new release", large, largeImage, false},
  };

  FaultSweepFigures total;
  for (const Offer& offer : kOffers) {
    publish(offer.release, offer.image);
    const FaultStart start{offer.name, [&](StagedStore& staged, std::vector<std::uint8_t>&) {
                             staged.stage(staged.release(kRunning));
                             staged.stage(staged.release(28));
                             staged.stage(staged.release(29));
                             leaveOldPartFile(staged);
                             const Release known = staged.releaseOf(
                                 offer.release.Revision, offer.name,
                                 std::string(offer.image.begin(), offer.image.end()));
                             if (offer.executablePresent) staged.writeExecutable(known);
                             return overFeed(staged.store());
                           }};
    // Pruning ignores its failures, so a run can succeed with files still to be pruned, which
    // only the next staging removes: the cache root need not settle to the state of a run
    // without faults.
    total += test::sweepFileFaults(
        start, [&](const Store& store) { return stageAndPrune(store, running); },
        /*settles=*/false);
  }
  EXPECT_GT(total.PointsTried, 40);
  EXPECT_EQ(total.Violations, 0);
  report.write(test::faultLine("Stage and Prune", total));
}

}  // namespace
}  // namespace qolu
