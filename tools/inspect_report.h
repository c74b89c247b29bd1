// What a launcher would do with a cache root, found with the store's own operations, so that the
// explanation follows the launcher's rules wherever they change: the release choice, the seed's
// installation, the records of past runs, and what the next check would remove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/update/release.h"
#include "portable/update/store.h"

namespace qolu::publish {

// One file named like a receipt ("release-*.json"), in the order the release choice walks them
// (the staged releases newest first, then the names that stage nothing).
struct ReceiptFinding {
  std::string Name;
  std::optional<Release> Staged;  // none: the receipt stages nothing, for the reason in Refused
  std::string Refused;
  int FailureCount = 0;    // the failure counter as StartupBlocked reads it
  bool Barred = false;     // StartupBlocked
  std::string Executable;  // empty when the executable verifies, else Verify's message
  std::string Decision;    // what the release choice does with it, in words
};

// A file of the cache root that a rule of the next check removes, and the rule.
struct Removal {
  std::string Name;
  std::string Rule;
};

struct CacheRootReport {
  std::string Root;
  std::string SeedName;        // the seed's release executable
  std::string SeedState;       // empty when it verifies, else why the launcher writes it again
  bool SeedPreparable = true;  // false: the launcher shows its error box and starts nothing
  std::string SeedProblem;     // the box's text when not preparable
  std::vector<ReceiptFinding> Receipts;
  std::optional<Release> Starts;          // the release the launcher starts now; none with the seed
  std::string LastNormal;                 // the last-normal record's text; empty when there is none
  bool LastNormalFound = false;           // it names a staged release
  std::optional<std::string> StatusLine;  // update-status.txt without its line end
  std::vector<std::string> LockFiles;     // "update.lock" and "startup.lock" that exist
  std::vector<Removal> NextCheckRemoves;
  std::vector<std::string> UnknownFiles;  // names that no rule of the cache root covers
};

// Inspects `store.Root` for the configuration in `store.Config`, changing nothing. `seed` is
// the launcher's embedded seed when it is known (from a launcher image), else none: the
// launcher's own copy is then taken to match its record.
[[nodiscard]] CacheRootReport inspectCacheRoot(const Store& store,
                                               const std::optional<std::string>& seed);

}  // namespace qolu::publish
