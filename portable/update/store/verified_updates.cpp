#include "portable/update/store/candidates.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/verify.h"

namespace qolu {

Result<VerifiedExecutable> startable(const Store& store, const Release& candidate,
                                     const std::function<void(const Release&)>& beforeVerifying) {
  // The counter comes first: a barred candidate is never hashed.
  if (StartupBlocked(store, candidate)) return fail("barred: it failed at start-up twice in a row");
  if (beforeVerifying) beforeVerifying(candidate);
  return VerifyForStart(store.Blob(candidate), candidate);
}

void VerifiedUpdates(const Store& store,
                     const std::function<bool(const Release&, const VerifiedExecutable&)>& consumer,
                     const std::function<void(const Release&)>& beforeVerifying) {
  for (const Release& candidate : Candidates(store)) {
    // Why a candidate is skipped is not kept: the next start tries it again, staging may
    // download it again and pruning may delete it.
    auto executable = startable(store, candidate, beforeVerifying);
    if (!executable) continue;
    if (consumer(candidate, *executable)) return;
  }
}

}  // namespace qolu
