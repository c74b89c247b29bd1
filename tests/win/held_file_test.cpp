// Renames and deletions that wait for another process's hold on a file to end, against real
// files held open the way scanners hold them (reading, sharing reading and writing but not
// deletion), and the failures that are no hold and return at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "portable/win/file.h"
#include "portable/win/held_file.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_fixture.h"
#include "tests/support/utf8_path.h"

namespace qolu::win {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::readFile;
using test::writeFile;

constexpr DWORD kScannerSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kEverySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

UniqueFileHandle holdOpen(const std::string& path, DWORD sharing = kScannerSharing) {
  UniqueFileHandle held(CreateFileW(toUtf16(path)->c_str(), GENERIC_READ, sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(held) << "could not hold " << path << ": " << GetLastError();
  return held;
}

// Closes `held` after `hold` on a thread of its own: a scanner that lets go of the file after
// scanning it for that long (the length of the hold is what these tests are about).
std::jthread releaseAfter(UniqueFileHandle& held, Clock::duration hold) {
  return std::jthread([&held, hold] {
    std::this_thread::sleep_for(hold);
    held.reset();
  });
}

HoldWait generous() { return HoldWait::within(10s, 100ms); }

class HeldFileTest : public test::FileFixture {
 protected:
  std::string file(const char* name, std::string_view bytes) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
  }
};

TEST_F(HeldFileTest, AReplacementWaitsForAHeldSourceOrTargetToBeReleased) {
  struct Case {
    const char* name;
    bool holdSource;
    std::uint32_t plainError;
  };
  const Case kCases[] = {
      {"held part file", true, kErrorSharingViolation},
      {"held target", false, kErrorAccessDenied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string from = file("from.part", "new");
    const std::string to = file("to.txt", "old");
    UniqueFileHandle held = holdOpen(c.holdSource ? from : to);

    const Status plain = replaceFile(from, to);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().windowsCode(), c.plainError);
    EXPECT_TRUE(isHeldByAnotherProcess(plain.error(), c.holdSource ? from : to));
    EXPECT_TRUE(isHeldOpen(c.holdSource ? from : to));

    {
      const std::jthread scanner = releaseAfter(held, 300ms);
      const Status waited = replaceFileWaiting(from, to, generous());
      EXPECT_TRUE(waited) << waited.error().text();
    }
    EXPECT_EQ(readFile(to), "new");
    EXPECT_FALSE(std::filesystem::exists(test::pathFromUtf8(from)));
    std::filesystem::remove(test::pathFromUtf8(to));
  }
}

TEST_F(HeldFileTest, ADeletionWaitsForAHeldFileAndTellsAMissingOneApart) {
  const std::string path = file("receipt.json", "{}");
  UniqueFileHandle held = holdOpen(path);
  const Status plain = removeFile(path);
  ASSERT_FALSE(plain);
  EXPECT_TRUE(isSharingViolation(plain.error()));
  {
    const std::jthread scanner = releaseAfter(held, 300ms);
    const Status waited = removeFileWaiting(path, generous());
    EXPECT_TRUE(waited) << waited.error().text();
  }
  EXPECT_FALSE(readFile(path));

  const Clock::time_point begun = Clock::now();
  const Status missing = removeFileWaiting(path, generous());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isMissing(missing.error()));
  EXPECT_LT(Clock::now() - begun, 2s);
}

// A folder where the file should be, a read-only file and a missing source fail the same way
// whether one waits or not: the first error comes back at once. (Wine 8 lets MoveFileExW replace
// a read-only target, which Windows refuses with ERROR_ACCESS_DENIED; only its deletion is
// refused alike.)
TEST_F(HeldFileTest, FailuresThatNoHoldCausesReturnAtOnce) {
  const std::string source = file("source.part", "new");
  const std::string folder = dir_.file("counter.failures");
  ASSERT_TRUE(std::filesystem::create_directory(test::pathFromUtf8(folder)));
  const std::string readOnly = file("last-normal.txt", "old");
  ASSERT_TRUE(SetFileAttributesW(toUtf16(readOnly)->c_str(), FILE_ATTRIBUTE_READONLY));

  struct Case {
    const char* name;
    std::function<Status(const HoldWait&)> operation;
  };
  const Case kCases[] = {
      {"replace a folder",
       [&](const HoldWait& w) { return replaceFileWaiting(source, folder, w); }},
      {"delete a folder", [&](const HoldWait& w) { return removeFileWaiting(folder, w); }},
      {"delete a read-only file",
       [&](const HoldWait& w) { return removeFileWaiting(readOnly, w); }},
      {"rename a missing source",
       [&](const HoldWait& w) { return replaceFileWaiting(dir_.file("gone.part"), readOnly, w); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status plain = c.operation(HoldWait());
    ASSERT_FALSE(plain);
    const Clock::time_point begun = Clock::now();
    const Status waited = c.operation(generous());
    const auto took = Clock::now() - begun;
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().windowsCode(), plain.error().windowsCode());
    EXPECT_LT(took, 2s) << "waited " << std::chrono::duration<double>(took).count() << " s";
  }
  EXPECT_TRUE(SetFileAttributesW(toUtf16(readOnly)->c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(HeldFileTest, AHoldThatNeverEndsFailsOnceTheBudgetIsSpent) {
  const std::string from = file("from.part", "new");
  const std::string to = file("to.txt", "old");
  const UniqueFileHandle held = holdOpen(from);

  const Clock::time_point begun = Clock::now();
  const Status waited = replaceFileWaiting(from, to, HoldWait::within(400ms, 100ms));
  const auto took = Clock::now() - begun;
  ASSERT_FALSE(waited);
  EXPECT_TRUE(isSharingViolation(waited.error()));
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(readFile(to), "old");
  EXPECT_EQ(readFile(from), "new");
}

TEST_F(HeldFileTest, ARaisedStopEndsTheWaitAfterOneMoreAttempt) {
  const std::string path = file("old.exe", "image");
  const UniqueFileHandle held = holdOpen(path);
  std::stop_source stop;
  stop.request_stop();

  int attempts = 0;
  const Status waited = retryWhileHeld(path, HoldWait::within(10s, 100ms, stop.get_token()), [&] {
    ++attempts;
    return removeFile(path);
  });
  ASSERT_FALSE(waited);
  EXPECT_EQ(attempts, 1);
}

TEST_F(HeldFileTest, PausesGrowUntilTheHoldEnds) {
  const std::string path = file("receipt.json", "{}");
  UniqueFileHandle held = holdOpen(path);
  int attempts = 0;
  const Status removed = retryWhileHeld(path, generous(), [&] {
    // The holder lets go after the fourth failed attempt.
    if (++attempts == 5) held.reset();
    return removeFile(path);
  });
  EXPECT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(attempts, 5);
}

// Only a handle that refuses deletion stands in the way of a rename or deletion; a reader that
// shares deletion (as ours do) is no hold for the probe.
TEST_F(HeldFileTest, TheProbeSeesHoldersThatRefuseDeletion) {
  const std::string path = file("startup.failures", "1\n");
  EXPECT_FALSE(isHeldOpen(path));
  EXPECT_FALSE(isHeldOpen(dir_.file("missing.failures")));
  {
    const UniqueFileHandle sharing = holdOpen(path, kEverySharing);
    EXPECT_FALSE(isHeldOpen(path));
  }
  UniqueFileHandle held = holdOpen(path);
  EXPECT_TRUE(isHeldOpen(path));
  EXPECT_FALSE(waitUntilNotHeld(path, HoldWait::within(200ms, 50ms)));
  const std::jthread scanner = releaseAfter(held, 300ms);
  EXPECT_TRUE(waitUntilNotHeld(path, generous()));
}

// A reader that shares deletion keeps a deleted name until it closes (Wine, and Windows before
// POSIX deletion semantics); a replacement onto that name fails with ERROR_ACCESS_DENIED until
// then, and waits for it.
TEST_F(HeldFileTest, AReplacementWaitsForADeletedNameThatAReaderStillHolds) {
  const std::string from = file("from.part", "2\n");
  const std::string to = file("counter.failures", "1\n");
  UniqueFileHandle reader = holdOpen(to, kEverySharing);
  ASSERT_TRUE(removeFile(to));
  const std::jthread scanner = releaseAfter(reader, 300ms);
  const Status waited = replaceFileWaiting(from, to, generous());
  EXPECT_TRUE(waited) << waited.error().text();
  EXPECT_EQ(readFile(to), "2\n");
}

}  // namespace
}  // namespace qolu::win
