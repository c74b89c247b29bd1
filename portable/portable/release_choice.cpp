#include "portable/portable/release_choice.h"

#include <utility>

#include "portable/portable/digest_check.h"
#include "portable/portable/held_start.h"
#include "portable/update/store/verified_updates.h"

namespace qolu::launcher {

std::optional<StartedRelease> startStagedRelease(const Store& store,
                                                 const std::vector<std::string>& args,
                                                 const std::function<bool()>& seedPrepared,
                                                 StartWorker* digestWorker) {
  std::optional<StartedRelease> started;
  const auto start = [&](const Release& release, HeldExecutable& executable) {
    // The walk holds the handle that the release was checked through until this returns, and
    // the digest is read through it while the process is being created.
    DigestCheck digest(digestWorker, executable.Held, release);
    auto child = win::startSuspended(executable.Path, args);
    const Status matches = digest.outcome();
    // A staged release that will not start, or whose digest differs, is no failure of the
    // launcher: the next older one, or the seed, runs instead, and no failure counter changes,
    // since the client never ran. A suspended child ends unresumed as it goes out of scope.
    if (!child || !matches) return false;
    // Without a seed the launcher fails, staged release or not: the walk ends here unstarted.
    if (!seedPrepared()) return true;
    auto running = letHeldRun(*child, executable.Held);
    if (!running) return false;
    started = StartedRelease{release, std::move(*running), std::chrono::steady_clock::now()};
    return true;
  };
  const auto beforeOpening = [&](const Release& release) {
    if (release.SHA256 == store.Config.Seed.SHA256) static_cast<void>(seedPrepared());
  };
  HeldUpdates(store, start, beforeOpening);
  return started;
}

}  // namespace qolu::launcher
