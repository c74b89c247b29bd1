#include "portable/update/store/candidates.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/verify.h"

namespace qolu {

void VerifiedUpdates(const Store& store,
                     const std::function<bool(const Release&, const VerifiedExecutable&)>& consumer,
                     const std::function<void(const Release&)>& beforeVerifying) {
  for (const Release& candidate : Candidates(store)) {
    if (StartupBlocked(store, candidate)) continue;
    if (beforeVerifying) beforeVerifying(candidate);
    // Why a candidate does not verify is not kept: the next start tries it again, staging may
    // download it again and pruning may delete it.
    const auto executable = VerifyForStart(store.Blob(candidate), candidate);
    if (!executable) continue;
    if (consumer(candidate, *executable)) return;
  }
}

}  // namespace qolu
