// The fault sweep itself must see a broken promise: writers that are known to be wrong, each run
// through the sweep, must be reported with the fault that shows them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/update/store/atomic_file.h"
#include "portable/win/file.h"
#include "tests/support/byte_text.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/win/file_fault_sweep.h"

namespace qolu {
namespace {

using test::FaultStart;
using test::StagedStore;

constexpr std::string_view kOldRecord = "release-0000000027.json";
constexpr std::string_view kNewRecord = "release-0000000028.json";

using test::bytesOf;

std::string lastNormalPath(const Store& store) { return joinPath(store.Root, "last-normal.txt"); }

// Truncates the target and writes it in two pieces: a failure between them leaves half a file.
Status writeInPlace(const Store& store) {
  auto file = win::createOrTruncate(lastNormalPath(store));
  if (!file) return fail(file.error());
  const std::string_view half = kNewRecord.substr(0, kNewRecord.size() / 2);
  if (auto written = file->writeAll(bytesOf(half)); !written) return written;
  if (auto written = file->writeAll(bytesOf(kNewRecord.substr(half.size()))); !written) {
    return written;
  }
  return file->close();
}

// Replaces the target through a part file but forgets the part file when the write fails.
Status forgetPartFile(const Store& store) {
  const std::string part = joinPath(store.Root, ".qolu-1.part");
  auto file = win::createExclusive(part);
  if (!file) return fail(file.error());
  if (auto written = file->writeAll(bytesOf(kNewRecord)); !written) return written;
  if (auto closed = file->close(); !closed) return closed;
  return win::replaceFile(part, lastNormalPath(store));
}

// Swallows the error of the replacement and reports success.
Status hideFailure(const Store& store) {
  static_cast<void>(atomicWrite(store.Root, lastNormalPath(store), kNewRecord));
  return {};
}

// Stages release 28 with its receipt first: a failure before the executable is in place leaves a
// receipt that names a missing executable.
Status receiptFirst(const Store& store) {
  StagedStore images;
  const std::vector<std::uint8_t> image = test::clientImage("receipt first");
  const Release release =
      images.releaseOf(28, "receipt first", std::string(image.begin(), image.end()));
  if (auto written = atomicWrite(store.Root, store.receipt(release), test::signedManifest(release));
      !written) {
    return written;
  }
  return atomicWrite(store.Root, store.Blob(release),
                     std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

TEST(FileFaultSweepTest, ReportsEachKindOfBrokenPromise) {
  struct Case {
    const char* name;
    test::StoreOperation operation;
    const char* reported;
  };
  const Case kCases[] = {
      {"written in place", writeInPlace, "holds neither its previous nor its new content"},
      {"part file forgotten", forgetPartFile, "part file left: .qolu-1.part"},
      {"failure hidden", hideFailure, "reported success, but last-normal.txt"},
      {"receipt first", receiptFirst,
       "receipt release-0000000028.json names an executable that does not verify"},
  };
  const FaultStart start{"an earlier last-normal record",
                         [](StagedStore& staged, std::vector<std::uint8_t>&) {
                           staged.writeLastNormal(kOldRecord);
                           return staged.store();
                         }};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::testing::TestPartResultArray failures;
    test::FaultSweepFigures figures;
    {
      const ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      figures = test::sweepFileFaults(start, c.operation);
    }
    EXPECT_GT(figures.PointsTried, 0);
    EXPECT_GT(figures.Violations, 0);
    EXPECT_EQ(failures.size(), figures.Violations);
    bool seen = false;
    for (int i = 0; i < failures.size(); ++i) {
      seen = seen || std::string(failures.GetTestPartResult(i).message()).find(c.reported) !=
                         std::string::npos;
    }
    EXPECT_TRUE(seen) << "no failure says: " << c.reported;
  }
}

}  // namespace
}  // namespace qolu
