#include "portable/update/store/prune.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "portable/update/store/candidates.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/sweep.h"
#include "portable/update/store/verify.h"
#include "portable/win/file.h"

namespace qolu {
namespace {

constexpr std::size_t kKeptReleases = 2;

using Digests = std::set<std::string>;

// The decisions of pruning, in their order: `verifies` tests a candidate's executable and
// `remove` deletes a release (or notes the deletion), each as soon as it is decided, so that a
// later candidate sees what an earlier deletion did.
template <class Verifies, class Remove>
void prunePass(const Store& store, const Release& running, Verifies verifies, Remove remove) {
  Digests protectedDigests{store.Config.Seed.SHA256, running.SHA256};
  const Result<std::string> lastNormalRead = readLastNormal(store);
  const CandidateList listed = listCandidates(store);
  // While another process holds the last-normal record or a receipt, what it says is unknown: the
  // release it names could be the one deleted. Nothing is deleted then; the next check decides.
  if (!lastNormalRead || !listed.HeldReceipts.empty()) return;
  const std::string& lastNormal = *lastNormalRead;
  const std::vector<Release>& candidates = listed.Releases;

  const auto isLastNormal = [&](const Release& release) {
    return receiptName(release.Revision) == lastNormal;
  };

  for (const Release& candidate : candidates) {
    if (isLastNormal(candidate)) protectedDigests.insert(candidate.SHA256);
  }

  // Each candidate is decided once, newest first, against the digests protected so far. The
  // tests are ordered by cost: once two releases are kept, no failure counter is read and no
  // executable is hashed any more.
  std::size_t retained = 0;
  for (const Release& candidate : candidates) {
    if (retained < kKeptReleases) {
      // A counter that another process holds may read 2 or not: the release is neither kept nor
      // deleted by this pass.
      const std::optional<bool> barred = startupBlockedIfKnown(store, candidate);
      if (!barred) continue;
      if (!*barred && verifies(candidate)) {
        protectedDigests.insert(candidate.SHA256);
        ++retained;
        continue;
      }
    }
    // The running client and the last release that ran normally stay whole even when barred or
    // damaged: the first is in use, the second is the way back to a known good state.
    if (candidate.Revision == running.Revision || isLastNormal(candidate)) continue;
    // A protected digest keeps the executable that another kept release (or the seed, or the
    // running client) shares; only the receipt goes then.
    remove(ReleaseRemoval{candidate, !protectedDigests.contains(candidate.SHA256)});
  }
}

}  // namespace

PrunePlan planPrune(const Store& store, const Release& running, std::int64_t nowUnixSeconds) {
  PrunePlan plan;
  Digests removedExecutables;
  prunePass(
      store, running,
      [&](const Release& candidate) {
        return !removedExecutables.contains(candidate.SHA256) &&
               static_cast<bool>(Verify(store.Blob(candidate), candidate));
      },
      [&](const ReleaseRemoval& pruned) {
        if (pruned.RemoveExecutable) removedExecutables.insert(pruned.Release.SHA256);
        plan.Releases.push_back(pruned);
      });
  plan.PartFiles = stalePartFiles(store.Root, nowUnixSeconds);
  return plan;
}

void Prune(const Store& store, const Release& running, const win::HoldWait& wait) {
  prunePass(
      store, running,
      [&](const Release& candidate) {
        return static_cast<bool>(Verify(store.Blob(candidate), candidate));
      },
      [&](const ReleaseRemoval& pruned) {
        removeStagedRelease(store, pruned.Release, pruned.RemoveExecutable, wait);
      });
  // Part files live only while atomicFile runs; one older than a day was left by a process that
  // ended mid-write, while a younger one may belong to a writer still at work.
  for (const std::string& name : stalePartFiles(store.Root, win::nowUnixSeconds())) {
    (void)win::removeFileWaiting(joinPath(store.Root, name), wait);
  }
}

}  // namespace qolu
