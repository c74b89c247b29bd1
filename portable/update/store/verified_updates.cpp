#include "portable/update/store/verified_updates.h"

#include "portable/update/store/candidates.h"

#include <optional>

#include "portable/update/store/startup_records.h"
#include "portable/update/store/verify.h"

namespace qolu {

Result<HeldExecutable> heldForStart(const Store& store, const Release& candidate,
                                    const std::function<void(const Release&)>& beforeVerifying) {
  // The counter comes first: a barred candidate is never opened. One that another process holds
  // may read 2, so it is passed over too, this time.
  const std::optional<bool> barred = startupBlockedIfKnown(store, candidate);
  if (!barred) return fail("its failure counter is held by another process");
  if (*barred) return fail("barred: it failed at start-up twice in a row");
  if (beforeVerifying) beforeVerifying(candidate);
  return HoldForStart(store.Blob(candidate), candidate);
}

Result<VerifiedExecutable> startable(const Store& store, const Release& candidate,
                                     const std::function<void(const Release&)>& beforeVerifying) {
  auto held = heldForStart(store, candidate, beforeVerifying);
  if (!held) return fail(held.error());
  if (Status digest = DigestMatches(held->Held, candidate); !digest) return fail(digest.error());
  return VerifiedExecutable{std::move(held->Path), std::move(held->Held)};
}

void HeldUpdates(const Store& store,
                 const std::function<bool(const Release&, HeldExecutable&)>& consumer,
                 const std::function<void(const Release&)>& beforeVerifying) {
  for (const Release& candidate : Candidates(store)) {
    // Why a candidate is skipped is not kept: the next start tries it again, staging may
    // download it again and pruning may delete it.
    auto executable = heldForStart(store, candidate, beforeVerifying);
    if (!executable) continue;
    if (consumer(candidate, *executable)) return;
  }
}

void VerifiedUpdates(const Store& store,
                     const std::function<bool(const Release&, const VerifiedExecutable&)>& consumer,
                     const std::function<void(const Release&)>& beforeVerifying) {
  HeldUpdates(
      store,
      [&consumer](const Release& candidate, HeldExecutable& held) {
        if (!DigestMatches(held.Held, candidate)) return false;
        const VerifiedExecutable verified{std::move(held.Path), std::move(held.Held)};
        return consumer(candidate, verified);
      },
      beforeVerifying);
}

}  // namespace qolu
