// Discovery of the staged releases newer than the seed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "portable/core/error.h"
#include "portable/update/cache_root_files.h"
#include "portable/update/store.h"

namespace qolu {

// The release that the receipt file `name` of the cache root stages, when it counts: readable
// within the manifest limit, signed by the configured key, valid, native, newer than the seed and
// stored under its own revision's name. Otherwise the reason it does not count: the reader's or
// Decode's error, or a sentence saying which rule it breaks.
[[nodiscard]] Result<Release> stagedRelease(const Store& store, const std::string& name);

// The releases whose receipt files are valid, native, newer than the seed and stored under
// their own revision's name; highest Revision first. Never an error.
[[nodiscard]] std::vector<Release> Candidates(const Store& store);

// Candidates, and the names of the receipt files that another process held so long that they
// could not be read (ReceiptRead::Held): releases that may be staged, though not listed.
struct CandidateList {
  std::vector<Release> Releases;
  std::vector<std::string> HeldReceipts;
};
[[nodiscard]] CandidateList listCandidates(const Store& store);

}  // namespace qolu
