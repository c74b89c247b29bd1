#include "portable/update/store/sweep.h"

#include <algorithm>
#include <optional>
#include <set>

#include "portable/update/cache_root_files.h"
#include "portable/update/manifest.h"
#include "portable/update/store/read_receipt.h"
#include "portable/update/store/use_record.h"
#include "portable/win/file.h"

namespace qolu {
namespace {

// Older than `limit` by its last modification. An entry whose information cannot be read, or
// whose time lies in the future, says nothing about its age and counts as young.
bool olderThan(const std::string& path, std::int64_t now, std::int64_t limit) {
  const Result<win::FileInfo> info = win::pathInfo(path);
  return info && now - info->ModifiedUnixSeconds > limit;
}

struct ReceiptFile {
  std::string Name;
  Release Release;
};

// A build known by its record of use.
struct Build {
  std::string Record;  // the record's base name
  RecordedSeed Seed;
  bool InUse = true;
};

// What the files of the cache root tell about who may still start what.
struct RootReading {
  std::vector<ReceiptFile> Receipts;  // those that decode under the configuration
  std::vector<Build> Builds;
  std::vector<CacheRootFile> Executables;
  // A receipt that cannot be read or does not decode, or a last-normal record that cannot be
  // read: it may name any release.
  bool Unknown = false;
  std::string LastNormal;
};

// A small file that is not missing but could not be read (held open, no access, too long).
bool unreadable(const ReceiptRead& read) { return read.Error && !win::isMissing(*read.Error); }

RootReading readRoot(const Store& store, const std::vector<std::string>& names, std::int64_t now) {
  RootReading reading;
  const ReceiptRead lastNormal = readReceipt(joinPath(store.Root, std::string(kLastNormalName)));
  reading.Unknown = unreadable(lastNormal);
  if (!lastNormal.Error) reading.LastNormal = lastNormal.Bytes;
  // This build is in use whatever its record says: its record may not have been written.
  reading.Builds.push_back(
      Build{"", RecordedSeed{store.Config.Seed.Revision, store.Config.Seed.SHA256}, true});
  for (const std::string& name : names) {
    const std::string path = joinPath(store.Root, name);
    const CacheRootFile file(name);
    if (file.kind() == CacheRootFileKind::Receipt) {
      const ReceiptRead read = readReceipt(path);
      if (read.Error) {
        reading.Unknown = reading.Unknown || unreadable(read);
        continue;
      }
      auto release = Decode(store.Config, read.Bytes);
      if (release) {
        reading.Receipts.push_back(ReceiptFile{name, std::move(*release)});
      } else {
        reading.Unknown = true;
      }
    } else if (const auto seed = recordedSeed(name)) {
      reading.Builds.push_back(Build{name, *seed, !olderThan(path, now, kOutOfUseAfterSeconds)});
    } else if (file.kind() == CacheRootFileKind::ReleaseExecutable) {
      reading.Executables.push_back(file);
    }
  }
  return reading;
}

}  // namespace

std::vector<std::string> stalePartFiles(const std::string& root, std::int64_t nowUnixSeconds) {
  std::vector<std::string> stale;
  const Result<std::vector<std::string>> names = win::listDirectory(root);
  if (!names) return stale;
  for (const std::string& name : *names) {
    if (CacheRootFile(name).kind() == CacheRootFileKind::PartFile &&
        olderThan(joinPath(root, name), nowUnixSeconds, kStaleAfterSeconds)) {
      stale.push_back(name);
    }
  }
  return stale;
}

void removeStagedRelease(const Store& store, const Release& release, bool removeExecutable,
                         const win::HoldWait& wait) {
  if (removeExecutable) {
    // An executable that cannot go (another launcher runs it, a scanner holds it) keeps its
    // receipt.
    const Status removed = win::removeFileWaiting(store.Blob(release), wait);
    if (!removed && !win::isMissing(removed.error())) return;
  }
  (void)win::removeFileWaiting(store.receipt(release), wait);
}

SweepPlan planSweep(const Store& store, const Release& running, std::int64_t nowUnixSeconds) {
  SweepPlan plan;
  plan.PartFiles = stalePartFiles(store.Root, nowUnixSeconds);
  const Result<std::vector<std::string>> names = win::listDirectory(store.Root);
  if (!names) return plan;
  const RootReading root = readRoot(store, *names, nowUnixSeconds);
  if (root.Unknown) return plan;

  // Who owns each executable: a receipt, the seed of a recorded build, the running release.
  std::set<std::string> owned{store.Config.Seed.SHA256, running.SHA256};
  std::set<std::string> protectedDigests{store.Config.Seed.SHA256, running.SHA256};
  std::uint32_t lowestSeedInUse = store.Config.Seed.Revision;
  for (const Build& build : root.Builds) {
    owned.insert(build.Seed.SHA256);
    if (!build.InUse) continue;
    protectedDigests.insert(build.Seed.SHA256);
    lowestSeedInUse = std::min(lowestSeedInUse, build.Seed.Revision);
  }
  for (const ReceiptFile& receipt : root.Receipts) owned.insert(receipt.Release.SHA256);
  const bool unknownOwner =
      std::any_of(root.Executables.begin(), root.Executables.end(),
                  [&](const CacheRootFile& file) { return !owned.contains(file.digest()); });

  // Superseded: at or below the seed, so that this build does not list it, and at or below the
  // seed of every build in use, so that none of them does either. The last-normal record's
  // receipt stays all the same, as in pruning.
  const auto superseded = [&](const ReceiptFile& receipt) {
    const Release& release = receipt.Release;
    return !unknownOwner && release.Revision <= lowestSeedInUse &&
           receipt.Name == receiptName(release.Revision) && receipt.Name != root.LastNormal;
  };
  std::set<std::string> supersededDigests;
  for (const ReceiptFile& receipt : root.Receipts) {
    if (superseded(receipt)) {
      plan.SupersededReleases.push_back(ReleaseRemoval{receipt.Release, false});
      supersededDigests.insert(receipt.Release.SHA256);
    } else {
      protectedDigests.insert(receipt.Release.SHA256);
    }
  }
  for (ReleaseRemoval& release : plan.SupersededReleases) {
    release.RemoveExecutable = !protectedDigests.contains(release.Release.SHA256);
  }

  // What is left unprotected is the seed of builds out of use, or of no build known at all; only
  // the first goes. An executable named by a superseded receipt goes with that receipt.
  std::set<std::string> recordedOutOfUse;
  for (const Build& build : root.Builds) {
    if (!build.InUse) recordedOutOfUse.insert(build.Seed.SHA256);
  }
  std::set<std::string> leaving;  // digests whose executable is absent or goes now
  for (const ReleaseRemoval& release : plan.SupersededReleases) {
    if (release.RemoveExecutable) leaving.insert(release.Release.SHA256);
  }
  std::set<std::string> present;
  for (const CacheRootFile& file : root.Executables) {
    const std::string& digest = file.digest();
    present.insert(digest);
    if (protectedDigests.contains(digest) || supersededDigests.contains(digest)) continue;
    if (recordedOutOfUse.contains(digest)) {
      plan.OrphanExecutables.push_back(file.name());
      leaving.insert(digest);
    }
  }
  for (const Build& build : root.Builds) {
    if (!build.InUse &&
        (leaving.contains(build.Seed.SHA256) || !present.contains(build.Seed.SHA256))) {
      plan.UseRecords.push_back(build.Record);
    }
  }
  return plan;
}

void Sweep(const Store& store, const Release& running, const win::HoldWait& wait) {
  const SweepPlan plan = planSweep(store, running, win::nowUnixSeconds());
  for (const std::string& name : plan.PartFiles) {
    (void)win::removeFileWaiting(joinPath(store.Root, name), wait);
  }
  for (const ReleaseRemoval& superseded : plan.SupersededReleases) {
    removeStagedRelease(store, superseded.Release, superseded.RemoveExecutable, wait);
  }
  for (const std::string& name : plan.OrphanExecutables) {
    (void)win::removeFileWaiting(joinPath(store.Root, name), wait);
  }
  // A record outlives its executable, so that an executable whose removal failed is still known
  // as the seed of a build out of use at the next sweep.
  for (const std::string& name : plan.UseRecords) {
    const std::string executable =
        CacheRootFile::releaseExecutable(CacheRootFile(name).digest()).name();
    const Result<win::FileInfo> info = win::pathInfo(joinPath(store.Root, executable));
    if (!info && win::isMissing(info.error())) {
      (void)win::removeFileWaiting(joinPath(store.Root, name), wait);
    }
  }
}

}  // namespace qolu
