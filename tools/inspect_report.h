// What a launcher would do with a cache root, found with the store's own operations, so that the
// explanation follows the launcher's rules wherever they change: the release choice, the seed's
// installation, the records of past runs, and what the next check would remove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "portable/core/random_access_reader.h"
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

// Why a release is removed by the pruning after a check that stages a release.
[[nodiscard]] std::string pruneReason(const ReceiptFinding& finding);

// A file of the cache root that a rule of the next check removes, and the rule.
struct Removal {
  std::string Name;
  std::string Rule;
};

struct CacheRootReport {
  std::string Root;
  std::string RootName;          // the folder's own name
  std::string ExpectedRootName;  // the name a launcher with this configuration gives its root
  std::string SeedName;          // the seed's release executable
  std::string SeedState;         // empty when it verifies, else why the launcher writes it again
  bool SeedPreparable = true;    // false: the launcher shows its error box and starts nothing
  std::string SeedProblem;       // the box's text when not preparable
  std::vector<ReceiptFinding> Receipts;
  std::optional<Release> Starts;  // the release the launcher starts now; none with the seed
  // Not empty when inspect cannot tell what starts: a file the choice reads is a link.
  std::string StartUndecided;
  std::string LastNormal;                 // the last-normal record's text; empty when there is none
  bool LastNormalFound = false;           // it names a staged release
  std::optional<std::string> StatusLine;  // update-status.txt without its line end
  std::vector<std::string> LockFiles;     // "update.lock" and "startup.lock" that exist
  std::vector<Removal> NextCheckRemoves;
  // Not empty when the next check's removals are not judged, and why.
  std::string NextCheckUndecided;
  // Entries that are links (symbolic links, junctions): never followed, so that nothing outside
  // the folder is read; what the launcher would make of them is not judged.
  std::vector<std::string> Links;
  std::vector<std::string> UnknownFiles;  // names that no rule of the cache root covers
};

// The last component of a cache root's path; a launcher with a configuration gives it the name
// cacheRootName makes (portable/update/cache_root_files.h).
[[nodiscard]] std::string folderName(const std::string& root);
// True when the report's folder has the name its configuration gives a cache root (Windows
// compares names without regard to letter case).
[[nodiscard]] bool sameRootName(const CacheRootReport& report);

// Inspects `store.Root` for the configuration in `store.Config`, changing nothing and following
// no link. `seed` reads the launcher's embedded seed when it is known (from a launcher image),
// else it is null: the launcher's own copy is then taken to match its record. The seed is judged
// from the reader alone; nothing is written anywhere.
[[nodiscard]] Result<CacheRootReport> inspectCacheRoot(const Store& store,
                                                       RandomAccessReader* seed);

}  // namespace qolu::publish
