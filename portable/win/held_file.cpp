#include "portable/win/held_file.h"

#include <algorithm>
#include <thread>

#include "portable/win/file.h"
#include "portable/win/unique_handle.h"
#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {
namespace {

using namespace std::chrono_literals;

constexpr HoldWait::Clock::duration kFirstPause = 10ms;

// What stands at a name, as far as ERROR_ACCESS_DENIED on it can be a hold.
enum class Entry { kMissing, kHoldable, kNotHoldable };

// The attributes are read by name without opening the file, so a holder's sharing does not
// matter, and a reparse point is described itself. A name whose deletion waits for its last
// handle cannot be looked at any more (ERROR_ACCESS_DENIED on Windows): it is a hold, which ends
// when that handle closes and the name goes.
Entry entryAt(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return Entry::kNotHoldable;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) return Entry::kHoldable;
    return Entry::kMissing;
  }
  constexpr DWORD kNeverHeld = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                               FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY;
  return (attributes & kNeverHeld) == 0 ? Entry::kHoldable : Entry::kNotHoldable;
}

}  // namespace

HoldWait HoldWait::within(Clock::duration budget, Clock::duration longestPause,
                          std::stop_token stop) {
  return until(Clock::now() + budget, longestPause, std::move(stop));
}

HoldWait HoldWait::until(Clock::time_point deadline, Clock::duration longestPause,
                         std::stop_token stop) {
  HoldWait wait;
  wait.deadline_ = deadline;
  wait.longestPause_ = longestPause;
  wait.stop_ = std::move(stop);
  return wait;
}

bool HoldWait::pauseBeforeAttempt(int attempt) const {
  if (stop_.stop_requested()) return false;
  const auto now = Clock::now();
  if (now >= deadline_) return false;
  // 10, 20, 40 ... ms: a hold of a few milliseconds costs little, a long one few attempts.
  Clock::duration pause = kFirstPause;
  for (int i = 1; i < attempt && pause < longestPause_; ++i) pause *= 2;
  pause = std::min({pause, longestPause_, deadline_ - now});
  std::this_thread::sleep_for(pause);
  return true;
}

bool isHeldByAnotherProcess(const Error& error, const std::string& path) {
  if (isSharingViolation(error)) return true;
  return isAccessDenied(error) && entryAt(path) == Entry::kHoldable;
}

bool isHeldOpen(const std::string& path) {
  auto wide = toUtf16(path);
  if (!wide) return false;
  // Asking for delete access with every sharing granted fails only where a handle that does
  // not share deletion is open, the same condition under which a rename or deletion fails.
  // The probe's handle lives for a moment and stands in nobody's way but a new such opener's.
  UniqueFileHandle probe(CreateFileW(
      wide->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (probe) return false;
  const DWORD code = GetLastError();
  return code == ERROR_SHARING_VIOLATION;
}

Status retryWhileHeld(const std::string& path, const HoldWait& wait,
                      const std::function<Status()>& attempt) {
  for (int failed = 1;; ++failed) {
    Status outcome = attempt();
    if (outcome || !isHeldByAnotherProcess(outcome.error(), path)) return outcome;
    if (!wait.pauseBeforeAttempt(failed)) return outcome;
  }
}

Status replaceFileWaiting(const std::string& from, const std::string& to, const HoldWait& wait) {
  for (int failed = 1;; ++failed) {
    Status outcome = replaceFile(from, to);
    if (outcome) return outcome;
    // ERROR_ACCESS_DENIED is about the target when there is one (a held or running file); with
    // no target it can only be about the source.
    const std::string& named = entryAt(to) == Entry::kMissing ? from : to;
    const bool held = isHeldByAnotherProcess(outcome.error(), named);
    if (!held || !wait.pauseBeforeAttempt(failed)) return outcome;
  }
}

Status removeFileWaiting(const std::string& path, const HoldWait& wait) {
  return retryWhileHeld(path, wait, [&] { return removeFile(path); });
}

bool waitUntilNotHeld(const std::string& path, const HoldWait& wait) {
  for (int busy = 1;; ++busy) {
    if (!isHeldOpen(path)) return true;
    if (!wait.pauseBeforeAttempt(busy)) return false;
  }
}

bool waitUntilQuiet(const std::string& path, HoldWait::Clock::duration quiet,
                    const HoldWait& wait) {
  auto freeSince = HoldWait::Clock::now();
  for (int busy = 1;; ++busy) {
    const auto now = HoldWait::Clock::now();
    if (isHeldOpen(path)) {
      freeSince = now;
    } else if (now - freeSince >= quiet) {
      return true;
    }
    if (!wait.pauseBeforeAttempt(busy)) return !isHeldOpen(path);
  }
}

}  // namespace qolu::win
