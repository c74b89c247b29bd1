// The background update task: while the client runs, one check of the feed under the update
// lock, staging a newer release for the next start, and a status line about the outcome.
#pragma once

#include <memory>

#include "portable/portable/start_worker.h"
#include "portable/update/release.h"
#include "portable/update/store.h"

namespace qolu::launcher {

class UpdateTask {
 public:
  // Hands the task to the start's worker thread, idle since the seed was prepared, with a copy of
  // the store and of the running release. Returns at once. Without a worker (no thread could be
  // made), the task does not run and this start has no update check.
  [[nodiscard]] static UpdateTask start(std::unique_ptr<StartWorker> worker, Store store,
                                        Release running);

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
  explicit UpdateTask(std::unique_ptr<StartWorker> worker) : worker_(std::move(worker)) {}

  // The worker's stop is the cancellation signal; its end is the completion signal.
  std::unique_ptr<StartWorker> worker_;
};

}  // namespace qolu::launcher
