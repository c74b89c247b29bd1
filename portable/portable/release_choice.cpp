#include "portable/portable/release_choice.h"

#include <utility>

#include "portable/update/store/candidates.h"

namespace qolu::launcher {

std::optional<StartedRelease> startStagedRelease(const Store& store,
                                                 const std::vector<std::string>& args,
                                                 const std::function<bool()>& seedPrepared) {
  std::optional<StartedRelease> started;
  const auto start = [&](const Release& release, const VerifiedExecutable& executable) {
    // Without a seed the launcher fails, staged release or not: the walk ends here unstarted.
    if (!seedPrepared()) return true;
    // The walk holds the handle that the release was verified through until this returns.
    auto child = win::start(executable.Path, args);
    // A staged release that will not start is no failure of the launcher: the next older one,
    // or the seed, runs instead, and no failure counter changes, since the client never ran.
    if (!child) return false;
    started = StartedRelease{release, std::move(*child), std::chrono::steady_clock::now()};
    return true;
  };
  const auto beforeVerifying = [&](const Release& release) {
    if (release.SHA256 == store.Config.Seed.SHA256) static_cast<void>(seedPrepared());
  };
  VerifiedUpdates(store, start, beforeVerifying);
  return started;
}

}  // namespace qolu::launcher
