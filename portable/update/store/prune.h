// Removal of superseded staged releases and stale part files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/update/store.h"

namespace qolu {

// A staged release that pruning deletes: its executable too unless a protected digest (the seed,
// the running release, a kept release) shares it.
struct PrunedRelease {
  qolu::Release Release;
  bool RemoveExecutable = false;
};

// What Prune would remove now, decided by the same pass, removing nothing: the deleted releases
// newest first, and the part files (by name) older than a day at `nowUnixSeconds`. A release
// whose executable an earlier deletion of the pass removes counts as not verifying, as it does
// when Prune runs; a removal that would fail is not foreseen.
struct PrunePlan {
  std::vector<PrunedRelease> Releases;
  std::vector<std::string> PartFiles;
};
[[nodiscard]] PrunePlan planPrune(const Store& store, const Release& running,
                                  std::int64_t nowUnixSeconds);

// Keeps the running, last-normal and two newest usable releases; ignores every error.
void Prune(const Store& store, const Release& running);

}  // namespace qolu
