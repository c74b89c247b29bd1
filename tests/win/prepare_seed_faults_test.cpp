// Installation of the seed while the file services fail at each of their operations in turn: the
// seed's executable is never left half-written, and the next start still runs a verified release.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/store/save_blob.h"
#include "tests/support/pe_builder.h"
#include "tests/support/reliability_report.h"
#include "tests/support/utf8_path.h"
#include "tests/win/file_fault_sweep.h"

namespace qolu {
namespace {

using test::FaultStart;
using test::FaultSweepFigures;
using test::StagedStore;

// The copy into the part file goes in pieces of 64 KiB, so this seed takes several writes.
constexpr std::size_t kLargeSeedSize = 300 * 1024;

Status prepareSeed(const Store& store, const std::vector<std::uint8_t>& seed) {
  auto path = PrepareSeed(store, seed);
  if (!path) return fail(path.error());
  return {};
}

void removeSeedExecutable(StagedStore& staged) {
  std::filesystem::remove(test::pathFromUtf8(staged.store().Blob(staged.seed())));
}

TEST(PrepareSeedFaultsTest, EveryFailingFileOperationLeavesAVerifiedReleaseToRun) {
  test::ReliabilityReport report("fault injection");
  // The seed bytes that each state hands to PrepareSeed; the operation of a sweep reads them
  // from here, since a sweep's operation only receives the store.
  std::vector<std::uint8_t> seedBytes;
  const FaultStart kStarts[] = {
      {"no cache root yet",
       [&](StagedStore& staged, std::vector<std::uint8_t>& seed) {
         Store store = staged.store();
         store.Root = joinPath(store.Root, "QoluTolvoNative\\stable-0123456789abcdef");
         seedBytes = seed;
         return store;
       }},
      {"seed executable missing, a staged release beside it",
       [&](StagedStore& staged, std::vector<std::uint8_t>& seed) {
         removeSeedExecutable(staged);
         staged.stage(staged.release(27));
         seedBytes = seed;
         return staged.store();
       }},
      {"seed executable damaged",
       [&](StagedStore& staged, std::vector<std::uint8_t>& seed) {
         staged.damageExecutable(staged.seed());
         seedBytes = seed;
         return staged.store();
       }},
      {"seed executable of the wrong length",
       [&](StagedStore& staged, std::vector<std::uint8_t>& seed) {
         staged.writeOther(staged.seed().SHA256 + ".exe", "MZ");
         seedBytes = seed;
         return staged.store();
       }},
      {"seed executable intact",
       [&](StagedStore& staged, std::vector<std::uint8_t>& seed) {
         seedBytes = seed;
         return staged.store();
       }},
      {"a large seed copied in several writes",
       [&](StagedStore& staged, std::vector<std::uint8_t>& seed) {
         seed = test::clientImage("large seed", kLargeSeedSize);
         Store store = staged.store();
         store.Config.Seed.Size = static_cast<std::int64_t>(seed.size());
         store.Config.Seed.SHA256 = sha256Hex(std::string(seed.begin(), seed.end()));
         removeSeedExecutable(staged);
         seedBytes = seed;
         return store;
       }},
  };

  FaultSweepFigures total;
  for (const FaultStart& start : kStarts) {
    total += test::sweepFileFaults(
        start, [&](const Store& store) { return prepareSeed(store, seedBytes); });
  }
  // Creating the root, then per write: create, write(s), flush, close, rename, remove.
  EXPECT_GT(total.PointsTried, 20);
  EXPECT_EQ(total.Violations, 0);
  report.write(test::faultLine("PrepareSeed", total));
}

}  // namespace
}  // namespace qolu
