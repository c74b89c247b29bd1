// What every check removes from the cache root so that nothing in it grows without bound: part
// files of interrupted writes, release executables that nothing names any more, and the releases
// staged at or below the seed's revision, which no launcher of this seed lists or prunes.
//
// The rules, for files last modified more than 24 hours ago (a younger file may belong to a
// writer at work, or to another build of the launcher sharing the cache root that staged it just
// now):
// - a part file ".qolu-*.part", whatever its kind;
// - a release executable (64 lower-case hexadecimal digits and ".exe") whose digest is neither
//   the seed's nor the running release's and is named by no receipt file that stays;
// - a receipt file that decodes under the store's configuration, is stored under its own
//   revision's name and has a revision at or below the seed's, unless it is the receipt that the
//   last-normal record names; its executable goes with it
//   (first, as in pruning) unless the seed, the running release or a receipt that stays shares
//   its digest.
// A receipt that does not decode names nothing and is left alone; failure counters, the
// last-normal record, the status file and the lock files are never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/update/store.h"

namespace qolu {

inline constexpr std::int64_t kStaleAfterSeconds = 86400;

// A staged release at or below the seed's revision that the sweep removes.
struct SupersededRelease {
  qolu::Release Release;
  bool RemoveExecutable = false;  // false when a protected digest shares the executable
};

// What one sweep would remove, by file name within the cache root, decided at `nowUnixSeconds`.
struct SweepPlan {
  std::vector<std::string> PartFiles;
  std::vector<std::string> OrphanExecutables;
  std::vector<SupersededRelease> SupersededReleases;
};

// The part files of `root` last modified more than kStaleAfterSeconds before `nowUnixSeconds`.
// A listing that fails part-way gives what it delivered; one that fails outright gives none.
[[nodiscard]] std::vector<std::string> stalePartFiles(const std::string& root,
                                                      std::int64_t nowUnixSeconds);

// Removes a staged release: its executable first when `removeExecutable`, and its receipt only
// once the executable is really gone (or was kept on purpose). A receipt left behind keeps the
// release listed, so that a later removal tries again, whereas a receipt removed first would
// leave an executable that nothing names. Ignores every error.
void removeStagedRelease(const Store& store, const Release& release, bool removeExecutable);

// Lists what Sweep would remove now, removing nothing.
[[nodiscard]] SweepPlan planSweep(const Store& store, const Release& running,
                                  std::int64_t nowUnixSeconds);

// Removes what planSweep lists now. A superseded release loses its receipt only once its
// executable is gone (or was protected), so a failed removal is tried again at the next sweep.
// Ignores every error.
void Sweep(const Store& store, const Release& running);

}  // namespace qolu
