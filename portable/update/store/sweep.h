// What every check removes from the cache root so that nothing in it grows without bound, and
// only what no launcher sharing the cache root can still start. Builds of the launcher with the
// same channel and key share one cache root, each with a seed of its own, and each lists only
// the staged releases above its own seed; the records of use (use_record.h) tell one build's sweep
// which other builds are still in use and from which revision up they may start a release.
//
// The rules:
// - a part file ".qolu-*.part" last modified more than 24 hours ago, whatever its kind;
// - a receipt file that decodes under the store's configuration, is stored under its own
//   revision's name and has a revision at or below the seed's goes, unless the last-normal record
//   names it, a build in use has a seed below its revision, or the cache root holds an
//   executable of unknown owner (a build that keeps no record may be able to start it); its
//   executable goes with it (first, as in pruning) unless the seed, the running release, a
//   receipt that stays or a build in use shares its digest;
// - a release executable that no receipt names goes when it is the seed of builds that are all
//   out of use (their records older than kOutOfUseAfterSeconds); their records go once it is gone,
//   and so does any record out of use whose executable is no longer there.
// Everything else stays. An executable that neither a receipt nor a record names has an owner
// that cannot be proven gone (the seed of a build that keeps no record, or a download whose
// receipt was never written). While a receipt or the last-normal record cannot be read, or a
// receipt does not decode, either may name any release, and only part files go. Failure
// counters, the last-normal record, the status file and the lock files are never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/update/store.h"
#include "portable/win/held_file.h"

namespace qolu {

inline constexpr std::int64_t kStaleAfterSeconds = 86400;

// A staged release that a sweep or a prune removes: its receipt, and its executable too unless a
// protected digest (the seed, the running release, a release that stays) shares it.
struct ReleaseRemoval {
  qolu::Release Release;
  bool RemoveExecutable = false;
};

// What one sweep would remove, by file name within the cache root, decided at `nowUnixSeconds`.
struct SweepPlan {
  std::vector<std::string> PartFiles;
  // The seeds of builds out of use that no receipt names.
  std::vector<std::string> OrphanExecutables;
  // Staged releases at or below the seed of every build in use.
  std::vector<ReleaseRemoval> SupersededReleases;
  // Records of builds out of use, removed only once their executable is gone.
  std::vector<std::string> UseRecords;
};

// The part files of `root` last modified more than kStaleAfterSeconds before `nowUnixSeconds`.
// A listing that fails part-way gives what it delivered; one that fails outright gives none.
[[nodiscard]] std::vector<std::string> stalePartFiles(const std::string& root,
                                                      std::int64_t nowUnixSeconds);

// Removes a staged release: its executable first when `removeExecutable`, and its receipt only
// once the executable is really gone (or was kept on purpose). A receipt left behind keeps the
// release listed, so that a later removal tries again, whereas a receipt removed first would
// leave an executable that nothing names. Each removal waits per `wait` while another process
// holds the file; a file still held stays for the next check. Ignores every error.
void removeStagedRelease(const Store& store, const Release& release, bool removeExecutable,
                         const win::HoldWait& wait = {});

// Lists what Sweep would remove now, removing nothing.
[[nodiscard]] SweepPlan planSweep(const Store& store, const Release& running,
                                  std::int64_t nowUnixSeconds);

// Removes what planSweep lists now. A superseded release loses its receipt, and a record its
// file, only once the executable is gone (or was protected), so a failed removal is tried again
// at the next sweep. Removals wait per `wait` while another process holds the file. Ignores
// every error. The caller holds the update lock, as for Stage (stage.h); planSweep only reads and
// takes no lock.
void Sweep(const Store& store, const Release& running, const win::HoldWait& wait = {});

}  // namespace qolu
