#include "portable/portable/exit_recording.h"

#include <string>
#include <thread>

#include "portable/portable/status_file.h"
#include "portable/update/cache_root_files.h"
#include "portable/update/store/startup_records.h"
#include "portable/win/lock_file.h"

namespace qolu::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// What another launcher's unlocked read of a counter or of the last-normal record does to the
// recording for a moment: MoveFileExW cannot replace a file that is open, even one opened with
// delete sharing (ERROR_ACCESS_DENIED, also while a deleted name waits for its last handle), and
// DeleteFileW fails while a handle without delete sharing is open (ERROR_SHARING_VIOLATION).
bool heldByReader(const Error& error) {
  return win::isAccessDenied(error) || win::isSharingViolation(error);
}

// The recording itself, while the caller holds the startup lock. RecordExit is retried while a
// reader holds one of its files, up to the deadline: under the lock nobody else changes these
// files, and a failed attempt leaves them as they were (or with the counter already deleted,
// which the next attempt accepts), so an attempt again records the run exactly once. Readers
// hold a file for a moment only.
void recordUnderLock(const Store& store, const Release& running, std::chrono::nanoseconds elapsed,
                     std::int64_t exitCode, Clock::time_point deadline) {
  for (;;) {
    const Status recorded = RecordExit(store, running, elapsed, exitCode);
    if (recorded) break;
    if (!heldByReader(recorded.error()) || Clock::now() > deadline) return;
    std::this_thread::sleep_for(kStartupLockRetry);
  }
  if (StartupBlocked(store, running)) {
    writeStatus(store.Root, running.Version + " 连续两次启动后异常退出，下次启动跳过该版。");
  }
}

}  // namespace

void noteExit(const Store& store, const Release& running, std::chrono::nanoseconds elapsed,
              std::int64_t exitCode) {
  // The seed is the fallback of every start; it is never barred, so its runs are not counted,
  // and the startup lock is not even created for them.
  if (running.Revision == store.Config.Seed.Revision) return;

  const auto deadline = Clock::now() + kStartupLockWait;
  const std::string path = joinPath(store.Root, std::string(kStartupLockName));
  for (;;) {
    const auto lock = win::updateLock(path);
    if (lock) {
      recordUnderLock(store, running, elapsed, exitCode, deadline);
      return;
    }
    // Only a lock held by another launcher is worth waiting for; any other failure to open the
    // file will not go away by itself.
    if (!win::isSharingViolation(lock.error())) return;
    if (Clock::now() > deadline) return;
    std::this_thread::sleep_for(kStartupLockRetry);
  }
}

}  // namespace qolu::launcher
