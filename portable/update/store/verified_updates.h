// The release choice's walk over the staged releases: which candidate may be started, with its
// executable held and verified, newest first.
#pragma once

#include <functional>

#include "portable/core/error.h"
#include "portable/update/store.h"
#include "portable/update/store/verify.h"

namespace qolu {

// Whether the release choice hands a candidate on to be started, before its digest is taken: not
// barred by StartupBlocked, and its executable at Blob passes HoldForStart. The held executable,
// or why not: "barred: it failed at start-up twice in a row", "its failure counter is held by
// another process" (it may read 2), or HoldForStart's own error.
// `beforeVerifying`, when given, is called with an unbarred candidate right before its executable
// is opened.
[[nodiscard]] Result<HeldExecutable> heldForStart(
    const Store& store, const Release& candidate,
    const std::function<void(const Release&)>& beforeVerifying = {});

// heldForStart, then DigestMatches: whether the candidate is startable, its executable verified
// with its handle held, or why not (heldForStart's errors, or DigestMatches'). Blocks while it
// hashes the executable.
[[nodiscard]] Result<VerifiedExecutable> startable(
    const Store& store, const Release& candidate,
    const std::function<void(const Release&)>& beforeVerifying = {});

// Walks Candidates lazily, skipping the releases for which heldForStart fails. `consumer`
// receives each remaining release in turn with its held executable and finishes its
// verification: it takes the digest (DigestMatches) and lets nothing of the file run unless it
// matches, a release whose digest differs being passed over like one that heldForStart refuses.
// The handle is held until the consumer returns; it returns true to stop the walk, and no
// candidate after a stop is examined. Verifying hashes a whole executable, so the receipts are
// read once up front but each candidate is opened only when the consumer asks for the next one,
// and a barred candidate is never opened at all.
void HeldUpdates(const Store& store,
                 const std::function<bool(const Release&, HeldExecutable&)>& consumer,
                 const std::function<void(const Release&)>& beforeVerifying = {});

// HeldUpdates with the digest taken by the walk: `consumer` receives only releases whose
// executable passed startable's whole test, with the verified handle held until it returns.
void VerifiedUpdates(const Store& store,
                     const std::function<bool(const Release&, const VerifiedExecutable&)>& consumer,
                     const std::function<void(const Release&)>& beforeVerifying = {});

}  // namespace qolu
