// Discovery of the staged releases newer than the seed.
#pragma once

#include <functional>
#include <vector>

#include "portable/update/store.h"

namespace qolu {

// The releases whose receipt files are valid, native, newer than the seed and stored under
// their own revision's name; highest Revision first. Never an error.
[[nodiscard]] std::vector<Release> Candidates(const Store& store);

// Walks Candidates lazily, skipping barred releases and those whose executable fails Verify.
// `consumer` receives each startable release in turn and returns true to stop the walk; no
// candidate after a stop is examined.
void VerifiedUpdates(const Store& store, const std::function<bool(const Release&)>& consumer);

}  // namespace qolu
