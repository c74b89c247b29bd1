#include "portable/update/store/prune.h"

#include <cstdint>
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

}  // namespace

void Prune(const Store& store, const Release& running) {
  Digests protectedDigests{store.Config.Seed.SHA256, running.SHA256};
  const std::string lastNormal = lastNormalReceipt(store);
  const std::vector<Release> candidates = Candidates(store);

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
    if (retained < kKeptReleases && !StartupBlocked(store, candidate) &&
        Verify(store.Blob(candidate), candidate)) {
      protectedDigests.insert(candidate.SHA256);
      ++retained;
      continue;
    }
    // The running client and the last release that ran normally stay whole even when barred or
    // damaged: the first is in use, the second is the way back to a known good state.
    if (candidate.Revision == running.Revision || isLastNormal(candidate)) continue;
    // A protected digest keeps the executable that another kept release (or the seed, or the
    // running client) shares; only the receipt goes then.
    removeStagedRelease(store, candidate, !protectedDigests.contains(candidate.SHA256));
  }

  // Part files live only while atomicFile runs; one older than a day was left by a process that
  // ended mid-write, while a younger one may belong to a writer still at work.
  for (const std::string& name : stalePartFiles(store.Root, win::nowUnixSeconds())) {
    (void)win::removeFile(joinPath(store.Root, name));
  }
}

}  // namespace qolu
