// Exit recording (noteExit) over a real cache root: a failure that no other process causes ends
// it at once, and a hold on its files is waited out without keeping the startup lock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "portable/portable/exit_recording.h"
#include "portable/update/cache_root_files.h"
#include "portable/win/fault_injection.h"
#include "portable/win/lock_file.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/win/folder_change.h"
#include "tests/support/utf8_path.h"
#include "tests/win/staged_store.h"

namespace qolu::launcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::StagedStore;

std::string startupLock(const Store& store) {
  return joinPath(store.Root, std::string(kStartupLockName));
}

// A folder in place of the counter fails its replacement and its deletion with
// ERROR_ACCESS_DENIED, which no other process causes and none can end: the recording gives up
// after one attempt, within a few file operations, instead of trying until the lock's deadline.
TEST(ExitRecordingTest, AFolderInPlaceOfTheCounterIsNotTriedAgain) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds elapsed;
    std::int64_t exitCode;
  };
  const Case kCases[] = {
      {"startup failure: the counter is replaced", 2s, 3},
      {"normal exit: the counter is deleted", 40s, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StagedStore staged;
    const Release release = staged.stage(staged.release(27));
    const std::string counter = staged.store().failurePath(release);
    ASSERT_TRUE(std::filesystem::create_directory(test::pathFromUtf8(counter)));

    win::faults::failOperation(0);  // counts the file operations from here on
    const auto begun = Clock::now();
    noteExit(staged.store(), release, c.elapsed, c.exitCode);
    const auto took = Clock::now() - begun;
    EXPECT_LT(win::faults::operationCount(), 20u);
    EXPECT_LT(took, 1s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_TRUE(std::filesystem::is_directory(test::pathFromUtf8(counter)));
    EXPECT_FALSE(test::readFile(joinPath(staged.store().Root, "last-normal.txt")));
  }
}

// A scanner holds the counter that the last run wrote for longer than the lock's two seconds:
// the recording waits for it before it takes the startup lock, so that another launcher can take
// the lock meanwhile, and then records the run.
TEST(ExitRecordingTest, AHeldCounterIsWaitedForOutsideTheStartupLock) {
  StagedStore staged;
  const Release release = staged.stage(staged.release(27));
  staged.writeCounter(release, "1\n");
  const Store& store = staged.store();
  win::UniqueFileHandle scanner(CreateFileW(
      win::toUtf16(store.failurePath(release))->c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(scanner);

  // The lock is tried once the recording has written its part file and so waits for the hold,
  // and the hold ends only after that: a recording that waited under the lock would keep it.
  bool lockFreeDuringTheHold = false;
  std::jthread holder([&] {
    const Status drafted = test::waitForFolder(
        store.Root,
        [&] {
          for (const auto& entry : std::filesystem::directory_iterator(test::pathFromUtf8(store.Root))) {
            const CacheRootFile file(entry.path().filename().string());
            if (file.kind() == CacheRootFileKind::PartFile) return true;
          }
          return false;
        },
        60s, "the recording's part file");
    EXPECT_TRUE(drafted) << drafted.error().text();
    lockFreeDuringTheHold = static_cast<bool>(win::updateLock(startupLock(store)));
    scanner.reset();
  });
  noteExit(store, release, 2s, 3);
  holder.join();
  EXPECT_TRUE(lockFreeDuringTheHold);
  EXPECT_EQ(test::readFile(store.failurePath(release)), "2\n");
}

}  // namespace
}  // namespace qolu::launcher
