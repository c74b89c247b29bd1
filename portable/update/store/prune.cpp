#include "portable/update/store/prune.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "portable/update/store/candidates.h"
#include "portable/update/store/startup_records.h"
#include "portable/update/store/verify.h"
#include "portable/win/file.h"

namespace qolu {
namespace {

constexpr std::size_t kKeptReleases = 2;
constexpr std::int64_t kPartFileMaxAgeSeconds = 86400;
constexpr std::string_view kPartPrefix = ".qolu-";
constexpr std::string_view kPartSuffix = ".part";

using Digests = std::set<std::string>;

// A protected digest keeps the executable that another kept release (or the seed, or the running
// client) shares; only the receipt goes then. Otherwise the executable goes first, and the
// receipt only once the executable is really gone: a receipt left behind keeps the release listed
// so that the next prune tries again, whereas a receipt removed first would orphan an executable
// that nothing lists any more.
void deleteRelease(const Store& store, const Release& release, const Digests& protectedDigests) {
  if (!protectedDigests.contains(release.SHA256)) {
    const Status removed = win::removeFile(store.Blob(release));
    if (!removed && !win::isMissing(removed.error())) return;
  }
  (void)win::removeFile(store.receipt(release));
}

[[nodiscard]] bool looksLikePartFile(std::string_view name) {
  return name.starts_with(kPartPrefix) && name.ends_with(kPartSuffix);
}

// Part files live only while atomicFile runs; one older than a day was left by a process that
// ended mid-write. A younger one may belong to a writer that is still at work, and a time in the
// future says nothing about its age, so both stay.
void sweepPartFiles(const std::string& root) {
  // A listing that fails part-way still hands over what it delivered; one that fails outright
  // leaves nothing to sweep.
  const Result<std::vector<std::string>> names = win::listDirectory(root);
  if (!names) return;
  const std::int64_t now = win::nowUnixSeconds();
  for (const std::string& name : *names) {
    if (!looksLikePartFile(name)) continue;
    const std::string path = joinPath(root, name);
    const Result<win::FileInfo> info = win::pathInfo(path);
    if (!info) continue;
    if (now - info->ModifiedUnixSeconds > kPartFileMaxAgeSeconds) (void)win::removeFile(path);
  }
}

}  // namespace

void Prune(const Store& store, const Release& running) {
  Digests protectedDigests{store.Config.Seed.SHA256, running.SHA256};
  const std::string lastNormal = lastNormalReceipt(store);
  const std::vector<Release> candidates = Candidates(store);

  const auto isLastNormal = [&](const Release& release) {
    return receiptName(release.Revision) == lastNormal;
  };

  for (const Release& candidate : candidates) {
    if (isLastNormal(candidate)) protectedDigests.insert(candidate.SHA256);
  }

  // Each candidate is decided once, newest first, against the digests protected so far. The
  // tests are ordered by cost: once two releases are kept, no failure counter is read and no
  // executable is hashed any more.
  std::size_t retained = 0;
  for (const Release& candidate : candidates) {
    if (retained < kKeptReleases && !StartupBlocked(store, candidate) &&
        Verify(store.Blob(candidate), candidate)) {
      protectedDigests.insert(candidate.SHA256);
      ++retained;
      continue;
    }
    // The running client and the last release that ran normally stay whole even when barred or
    // damaged: the first is in use, the second is the way back to a known good state.
    if (candidate.Revision == running.Revision || isLastNormal(candidate)) continue;
    deleteRelease(store, candidate, protectedDigests);
  }

  sweepPartFiles(store.Root);
}

}  // namespace qolu
