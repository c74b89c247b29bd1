#include "portable/portable/release_choice.h"

#include <utility>

#include "portable/update/store/candidates.h"

namespace qolu::launcher {

std::optional<StartedRelease> startStagedRelease(const Store& store,
                                                 const std::vector<std::string>& args) {
  std::optional<StartedRelease> started;
  VerifiedUpdates(store, [&](const Release& release, const VerifiedExecutable& executable) {
    // The walk holds the handle that the release was verified through until this returns.
    auto child = win::start(executable.Path, args);
    // A staged release that will not start is no failure of the launcher: the next older one,
    // or the seed, runs instead, and no failure counter changes, since the client never ran.
    if (!child) return false;
    started = StartedRelease{release, std::move(*child), std::chrono::steady_clock::now()};
    return true;
  });
  return started;
}

}  // namespace qolu::launcher
