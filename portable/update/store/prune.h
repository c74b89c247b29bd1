// Removal of superseded staged releases and stale part files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/update/store.h"
#include "portable/update/store/sweep.h"
#include "portable/win/held_file.h"

namespace qolu {

// What Prune would remove now, decided by the same pass, removing nothing: the deleted releases
// newest first, and the part files (by name) older than a day at `nowUnixSeconds`. A release
// whose executable an earlier deletion of the pass removes counts as not verifying, as it does
// when Prune runs; a removal that would fail is not foreseen.
struct PrunePlan {
  std::vector<ReleaseRemoval> Releases;
  std::vector<std::string> PartFiles;
};
[[nodiscard]] PrunePlan planPrune(const Store& store, const Release& running,
                                  std::int64_t nowUnixSeconds);

// Keeps the running, last-normal and two newest usable releases; ignores every error. The caller
// holds the update lock, as for Stage (stage.h), so that no other launcher stages a release whose
// executable this pass deletes. planPrune only reads and takes no lock: inspect calls it over a
// cache root in use. Removals wait per `wait` while another process holds the file; a file still
// held stays for the next check.
void Prune(const Store& store, const Release& running, const win::HoldWait& wait = {});

}  // namespace qolu
