#include "portable/update/store/sweep.h"

#include <optional>
#include <set>
#include <string_view>

#include "portable/update/cache_root_files.h"
#include "portable/update/manifest.h"
#include "portable/update/store/read_receipt.h"
#include "portable/update/store/startup_records.h"
#include "portable/win/file.h"

namespace qolu {
namespace {

constexpr std::size_t kDigestLength = 64;

// The name Blob gives an executable: exactly the digest in lower case, then ".exe".
bool looksLikeExecutable(std::string_view name) {
  return name.size() == kDigestLength + kExecutableSuffix.size() &&
         name.ends_with(kExecutableSuffix) &&
         name.substr(0, kDigestLength).find_first_not_of("0123456789abcdef") ==
             std::string_view::npos;
}

// Older than a day by its last modification. An entry whose information cannot be read, or whose
// time lies in the future, says nothing about its age and counts as young.
bool isStale(const std::string& path, std::int64_t now) {
  const Result<win::FileInfo> info = win::pathInfo(path);
  return info && now - info->ModifiedUnixSeconds > kStaleAfterSeconds;
}

struct ReceiptFile {
  std::string Name;
  Release Release;
};

// Every receipt file that decodes under the configuration, whatever its revision or name: each
// names an executable that must not be taken for an orphan.
std::vector<ReceiptFile> decodedReceipts(const Store& store,
                                         const std::vector<std::string>& names) {
  std::vector<ReceiptFile> receipts;
  for (const std::string& name : names) {
    if (!looksLikeReceipt(name)) continue;
    const ReceiptRead read = readReceipt(joinPath(store.Root, name));
    if (read.Error) continue;
    auto release = Decode(store.Config, read.Bytes);
    if (release) receipts.push_back(ReceiptFile{name, std::move(*release)});
  }
  return receipts;
}

}  // namespace

std::vector<std::string> stalePartFiles(const std::string& root, std::int64_t nowUnixSeconds) {
  std::vector<std::string> stale;
  const Result<std::vector<std::string>> names = win::listDirectory(root);
  if (!names) return stale;
  for (const std::string& name : *names) {
    if (looksLikePartFile(name) && isStale(joinPath(root, name), nowUnixSeconds)) {
      stale.push_back(name);
    }
  }
  return stale;
}

void removeStagedRelease(const Store& store, const Release& release, bool removeExecutable) {
  if (removeExecutable) {
    // An executable that cannot go (another launcher runs it) keeps its receipt.
    const Status removed = win::removeFile(store.Blob(release));
    if (!removed && !win::isMissing(removed.error())) return;
  }
  (void)win::removeFile(store.receipt(release));
}

SweepPlan planSweep(const Store& store, const Release& running, std::int64_t nowUnixSeconds) {
  SweepPlan plan;
  plan.PartFiles = stalePartFiles(store.Root, nowUnixSeconds);
  const Result<std::vector<std::string>> names = win::listDirectory(store.Root);
  if (!names) return plan;

  // Superseded: at or below the seed, so that no launcher with this seed lists it any more (the
  // running release is the seed or a release above it). The last-normal record's receipt stays
  // all the same, as in pruning; and so does a receipt staged within the day, which another build
  // of the launcher with an older seed, sharing this cache root, may have staged for its use.
  const std::string lastNormal = lastNormalReceipt(store);
  const auto superseded = [&](const ReceiptFile& receipt) {
    const Release& release = receipt.Release;
    return release.Revision <= store.Config.Seed.Revision &&
           receipt.Name == receiptName(release.Revision) && receipt.Name != lastNormal &&
           isStale(joinPath(store.Root, receipt.Name), nowUnixSeconds);
  };

  std::set<std::string> protectedDigests{store.Config.Seed.SHA256, running.SHA256};
  std::set<std::string> supersededDigests;
  const std::vector<ReceiptFile> receipts = decodedReceipts(store, *names);
  for (const ReceiptFile& receipt : receipts) {
    if (superseded(receipt)) {
      plan.SupersededReleases.push_back(SupersededRelease{receipt.Release, false});
      supersededDigests.insert(receipt.Release.SHA256);
    } else {
      protectedDigests.insert(receipt.Release.SHA256);
    }
  }
  for (SupersededRelease& release : plan.SupersededReleases) {
    release.RemoveExecutable = !protectedDigests.contains(release.Release.SHA256);
  }

  // An executable named by a superseded receipt goes with that receipt, in its order.
  for (const std::string& name : *names) {
    if (!looksLikeExecutable(name)) continue;
    const std::string digest = name.substr(0, kDigestLength);
    if (protectedDigests.contains(digest) || supersededDigests.contains(digest)) continue;
    if (isStale(joinPath(store.Root, name), nowUnixSeconds)) plan.OrphanExecutables.push_back(name);
  }
  return plan;
}

void Sweep(const Store& store, const Release& running) {
  const SweepPlan plan = planSweep(store, running, win::nowUnixSeconds());
  for (const std::string& name : plan.PartFiles) {
    (void)win::removeFile(joinPath(store.Root, name));
  }
  for (const SupersededRelease& superseded : plan.SupersededReleases) {
    removeStagedRelease(store, superseded.Release, superseded.RemoveExecutable);
  }
  for (const std::string& name : plan.OrphanExecutables) {
    (void)win::removeFile(joinPath(store.Root, name));
  }
}

}  // namespace qolu
