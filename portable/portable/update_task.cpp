#include "portable/portable/update_task.h"

#include <optional>
#include <string>
#include <utility>

#include "portable/portable/status_file.h"
#include "portable/update/cache_root_files.h"
#include "portable/update/store/hold_budgets.h"
#include "portable/update/store/prune.h"
#include "portable/update/store/stage.h"
#include "portable/update/store/sweep.h"
#include "portable/update/store/use_record.h"
#include "portable/win/file.h"
#include "portable/win/lock_file.h"

namespace qolu::launcher {
namespace {

// The task's whole work. Returning from here is its last action, so the lock handle, closed when
// `lock` goes out of scope, is released before the launch sequence learns that the task ended.
void checkForUpdate(std::stop_token cancel, const Store& store, const Release& running) {
  // This build is in use, whether or not its check runs now: the sweeps of other builds sharing
  // the cache root keep its seed and the releases it may start while the record is recent.
  (void)recordUse(store, win::nowUnixSeconds());
  // Another launcher's task is at work on this cache root: give up at once, without a word, so
  // that the status file keeps that task's line.
  const auto lock = win::updateLock(joinPath(store.Root, std::string(kUpdateLockName)));
  if (!lock) return;

  // One deadline for every wait on a file that another process holds, bound to the client's end:
  // from then on the launcher is waiting for this task, and a held file is left for the next
  // check.
  const auto holds = win::HoldWait::within(kCheckHoldBudget, kCheckHoldPause, cancel);
  const std::string started = "本次启动 " + running.Version;
  writeStatus(store.Root, started);
  const Result<std::optional<Release>> staged = Stage(store, cancel, running.Revision, holds);
  // Cancelled because the client has ended: the check did not fail, it was stopped, and the line
  // written above stays as it is. Nothing is swept then, so that the launcher ends soon.
  if (!staged && staged.error().isCancelled()) return;
  if (!staged) {
    writeStatus(store.Root, started + "。本次检查未完成。" + staged.error().text());
  } else if (!staged->has_value()) {
    writeStatus(store.Root, started + "。更新检查已完成。");
  } else {
    writeStatus(store.Root, started + "。已验签并下载 " + (*staged)->Version + "，下次启动使用。");
    Prune(store, running, holds);
  }
  // Every check that ran, whatever it found, sweeps what a killed launcher or an upgrade left
  // behind, so that the cache root does not grow while the feed offers nothing new. Like pruning,
  // it ignores the cancellation signal: once begun it runs to its end, and the launcher waits.
  Sweep(store, running, holds);
}

// The check as the worker thread's second job, with the task's own copies of its inputs.
struct UpdateCheck final : StartWorker::Job {
  UpdateCheck(Store store, Release running)
      : store(std::move(store)), running(std::move(running)) {}
  void run(std::stop_token cancel) override { checkForUpdate(std::move(cancel), store, running); }

  Store store;
  Release running;
};

}  // namespace

UpdateTask UpdateTask::start(std::unique_ptr<StartWorker> worker, Store store, Release running) {
  // No thread for the check: the client runs all the same, and the next start checks again.
  if (!worker) return UpdateTask(nullptr);
  worker->handOver(std::make_unique<UpdateCheck>(std::move(store), std::move(running)));
  return UpdateTask(std::move(worker));
}

void UpdateTask::cancelAndWait() {
  if (worker_) worker_->finish();
}

}  // namespace qolu::launcher
