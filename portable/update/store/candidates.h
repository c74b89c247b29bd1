// Discovery of the staged releases newer than the seed.
#pragma once

#include <functional>
#include <vector>

#include "portable/update/store.h"
#include "portable/update/store/verify.h"

namespace qolu {

// The releases whose receipt files are valid, native, newer than the seed and stored under
// their own revision's name; highest Revision first. Never an error.
[[nodiscard]] std::vector<Release> Candidates(const Store& store);

// Walks Candidates lazily, skipping barred releases and those whose executable fails
// VerifyForStart. `consumer` receives each startable release in turn with its executable, whose
// verified handle is held until the consumer returns, and returns true to stop the walk; no
// candidate after a stop is examined. Verifying hashes a whole executable, so the receipts are
// read once up front but each candidate is verified only when the consumer asks for the next
// one, and a barred candidate is never verified at all. `beforeVerifying`, when given, is called
// with each unbarred candidate right before its executable is verified.
void VerifiedUpdates(const Store& store,
                     const std::function<bool(const Release&, const VerifiedExecutable&)>& consumer,
                     const std::function<void(const Release&)>& beforeVerifying = {});

}  // namespace qolu
