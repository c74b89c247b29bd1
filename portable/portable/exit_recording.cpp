#include "portable/portable/exit_recording.h"

#include <string>
#include <thread>

#include "portable/portable/status_file.h"
#include "portable/update/cache_root_files.h"
#include "portable/update/store/hold_budgets.h"
#include "portable/update/store/startup_records.h"
#include "portable/win/held_file.h"
#include "portable/win/lock_file.h"

namespace qolu::launcher {
namespace {

using Clock = std::chrono::steady_clock;

// The recording itself, while the caller holds the startup lock. Holds on its files were waited
// out before the lock was taken; what comes now (another launcher's reader for a moment, a
// scanner that had not yet looked at a part file) is waited for only briefly, so that the lock is
// not held into another launcher's deadline. A failure of any other kind (a folder in place of
// the counter) returns at once, and nothing is recorded.
void recordUnderLock(const Store& store, const Release& running, std::chrono::nanoseconds elapsed,
                     std::int64_t exitCode, ExitRecordDraft& draft) {
  const Status recorded =
      RecordExit(store, running, elapsed, exitCode,
                 win::HoldWait::within(kExitLockedHoldBudget, kExitHoldPause), &draft);
  if (!recorded) return;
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

  // A scanner looks at each new or changed file for a moment, the counter that the last run wrote
  // and the part file written now among them, and neither can be replaced meanwhile. The part
  // files are written and those holds waited out here, before the startup lock, since only this
  // launcher's exit waits for them.
  ExitRecordDraft draft = draftExitRecord(store, running, elapsed, exitCode);
  draft.settle(store, running, win::HoldWait::within(kExitHoldBudget, kExitHoldPause));

  const auto deadline = Clock::now() + kStartupLockWait;
  const std::string path = joinPath(store.Root, std::string(kStartupLockName));
  for (;;) {
    const auto lock = win::updateLock(path);
    if (lock) {
      recordUnderLock(store, running, elapsed, exitCode, draft);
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
