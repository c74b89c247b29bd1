// The background update task: while the client runs, one check of the feed under the update
// lock, staging a newer release for the next start, and a status line about the outcome.
#pragma once

#include <thread>

#include "portable/update/release.h"
#include "portable/update/store.h"

namespace qolu::launcher {

class UpdateTask {
 public:
  // Starts the task on a thread of its own, with a copy of the store and of the running release.
  // Returns at once. When no thread can be made, the task does not run and this start has no
  // update check.
  [[nodiscard]] static UpdateTask start(Store store, Release running);

  UpdateTask(UpdateTask&&) noexcept = default;
  UpdateTask& operator=(UpdateTask&&) noexcept = default;
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;
  // Cancels and waits, like cancelAndWait().
  ~UpdateTask() = default;

  // Raises the cancellation signal, then blocks without a time limit until the task has ended.
  // Work under way (a download being written, pruning) runs to its end first, and the task has
  // released the update lock by the time this returns. Calling it again returns at once.
  void cancelAndWait();

 private:
  explicit UpdateTask(std::jthread thread) : thread_(std::move(thread)) {}

  // The thread's stop source is the cancellation signal; its end is the completion signal.
  std::jthread thread_;
};

}  // namespace qolu::launcher
