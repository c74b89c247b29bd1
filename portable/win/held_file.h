// Files that another process holds open for a while: a real-time scanner, a search indexer or a
// backup tool opens each new or changed file for a moment without delete sharing, and a rename or
// deletion of it fails meanwhile. Such a hold ends by itself, so the operations here try again
// with growing pauses until a deadline; a failure that a hold cannot cause (a folder where a file
// should be, a read-only file, a missing name) returns at once.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "portable/core/error.h"

namespace qolu::win {

// How long an operation may wait for a hold to end. Built from a deadline, so that one wait can
// cover several operations (a whole pruning pass), and optionally bound to a stop token: once it
// is raised no further pause is made, the next failed attempt is the last.
class HoldWait {
 public:
  using Clock = std::chrono::steady_clock;

  // One attempt, no pause: the behaviour of the plain operations.
  HoldWait() = default;
  // Waits until `budget` from now, pausing at most `longestPause` between attempts.
  [[nodiscard]] static HoldWait within(Clock::duration budget, Clock::duration longestPause,
                                       std::stop_token stop = {});
  // Waits until `deadline`.
  [[nodiscard]] static HoldWait until(Clock::time_point deadline, Clock::duration longestPause,
                                      std::stop_token stop = {});

  // Sleeps before the next attempt and returns true, or returns false at once when the deadline
  // has passed or the stop token is raised. `attempt` counts the failed attempts so far (1 after
  // the first); the pause doubles from 10 ms up to the longest pause, and never runs past the
  // deadline.
  [[nodiscard]] bool pauseBeforeAttempt(int attempt) const;
  [[nodiscard]] Clock::time_point deadline() const { return deadline_; }

 private:
  Clock::time_point deadline_{};
  Clock::duration longestPause_{};
  std::stop_token stop_;
};

// True when `error`, from a rename or deletion of `path`, is what another process holding the
// file open causes: ERROR_SHARING_VIOLATION (the file is open without the sharing the operation
// needs), or ERROR_ACCESS_DENIED while `path` names an ordinary writable file (a replacement onto
// an open file, even one open with delete sharing) or a name whose deletion waits for its last
// handle. ERROR_ACCESS_DENIED on a folder, a read-only file, a reparse point or a missing name
// is not a hold. A running executable, which cannot be replaced or deleted either, counts as held:
// from its name alone it cannot be told apart from a file that a reader holds.
[[nodiscard]] bool isHeldByAnotherProcess(const Error& error, const std::string& path);

// True while another process holds `path` open without delete sharing, so that neither a
// rename nor a deletion of it can succeed now. Missing or unreadable names are not held.
[[nodiscard]] bool isHeldOpen(const std::string& path);

// Runs `attempt` until it succeeds, fails with an error that is not a hold of `path`
// (isHeldByAnotherProcess), or `wait` gives up; the last attempt's result.
[[nodiscard]] Status retryWhileHeld(const std::string& path, const HoldWait& wait,
                                    const std::function<Status()>& attempt);

// replaceFile(from, to) (MoveFileExW with MOVEFILE_REPLACE_EXISTING), tried again while either
// name is held. A held source fails with ERROR_SHARING_VIOLATION, a held target with
// ERROR_ACCESS_DENIED; the target's kind decides whether the latter is a hold.
[[nodiscard]] Status replaceFileWaiting(const std::string& from, const std::string& to,
                                        const HoldWait& wait);

// removeFile(path) (DeleteFileW), tried again while the file is held. A missing file is an
// error for which isMissing() holds, as with removeFile.
[[nodiscard]] Status removeFileWaiting(const std::string& path, const HoldWait& wait);

// Waits until isHeldOpen(path) is false or `wait` gives up; true when the file is free.
[[nodiscard]] bool waitUntilNotHeld(const std::string& path, const HoldWait& wait);
// Waits until `path` has not been held for `quiet` on end, counted from the call, or `wait` gives
// up; true when the file is free. For a file just written, which a scanner opens a moment later:
// the moment is waited for too.
[[nodiscard]] bool waitUntilQuiet(const std::string& path, HoldWait::Clock::duration quiet,
                                  const HoldWait& wait);

}  // namespace qolu::win
