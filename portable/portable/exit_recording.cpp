#include "portable/portable/exit_recording.h"

#include <string>
#include <thread>

#include "portable/portable/status_file.h"
#include "portable/update/store/startup_records.h"
#include "portable/win/lock_file.h"

namespace qolu::launcher {
namespace {

// The recording itself, while the caller holds the startup lock. The notice is written under the
// lock too, so that it belongs to the record that caused it.
void recordUnderLock(const Store& store, const Release& running, std::chrono::nanoseconds elapsed,
                     std::int64_t exitCode) {
  if (!RecordExit(store, running, elapsed, exitCode)) return;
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

  const auto deadline = std::chrono::steady_clock::now() + kStartupLockWait;
  const std::string path = joinPath(store.Root, "startup.lock");
  for (;;) {
    const auto lock = win::updateLock(path);
    if (lock) {
      recordUnderLock(store, running, elapsed, exitCode);
      return;
    }
    // Only a lock held by another launcher is worth waiting for; any other failure to open the
    // file will not go away by itself.
    if (lock.error().windowsCode() != win::kErrorSharingViolation) return;
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(kStartupLockRetry);
  }
}

}  // namespace qolu::launcher
