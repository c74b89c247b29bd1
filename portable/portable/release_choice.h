// The release choice: the newest staged release that is not barred, verifies and starts.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "portable/portable/start_worker.h"
#include "portable/update/release.h"
#include "portable/update/store.h"
#include "portable/win/process.h"

namespace qolu::launcher {

// A staged release that has started, and when.
struct StartedRelease {
  Release Running;
  win::Child Child;
  std::chrono::steady_clock::time_point StartTime;  // taken right after the start
};

// Walks the startable staged releases newest first and starts the first one that starts, with
// the launcher arguments. Each is created suspended while `digestWorker` (or, when it is null,
// this thread beforehand) takes its digest, and runs only once the digest has matched and its
// image is the held file; one that does not is ended unresumed. A release that cannot be started
// is passed over silently; releases after the one that started are never examined. nullopt: none
// started, and the seed runs.
// The seed is prepared meanwhile on the worker: `seedPrepared` waits for that and tells whether
// the seed is in place. It is asked before any release runs, and a release is let run only when
// it says yes, so that a seed that cannot be prepared ends the launcher whatever is staged. It is
// also asked before a release that shares the seed's executable file is opened, since the
// preparation may be rewriting that file.
[[nodiscard]] std::optional<StartedRelease> startStagedRelease(
    const Store& store, const std::vector<std::string>& args,
    const std::function<bool()>& seedPrepared, StartWorker* digestWorker);

}  // namespace qolu::launcher
