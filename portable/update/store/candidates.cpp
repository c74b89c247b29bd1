#include "portable/update/store/candidates.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "portable/update/cache_root_files.h"
#include "portable/update/manifest.h"
#include "portable/update/store/read_receipt.h"
#include "portable/win/file.h"

namespace qolu {

namespace {

// The release that a receipt's bytes stage, as stagedRelease describes it.
Result<Release> stagedReleaseOf(const Store& store, const std::string& name,
                                const std::string& bytes) {
  auto release = Decode(store.Config, bytes);
  if (!release) return fail(release.error());
  if (!native(*release)) {
    return fail("its version " + release->Version + " is not a native build");
  }
  if (release->Revision <= store.Config.Seed.Revision) {
    return fail("its revision " + std::to_string(release->Revision) +
                " is not above the seed's revision " + std::to_string(store.Config.Seed.Revision));
  }
  // A manifest copied under another name (another revision, zero padding or letter case) would
  // otherwise be listed twice or under a revision it does not carry.
  if (name != receiptName(release->Revision)) {
    return fail("it is stored under another name than " + receiptName(release->Revision));
  }
  return std::move(*release);
}

}  // namespace

Result<Release> stagedRelease(const Store& store, const std::string& name) {
  const ReceiptRead read = readReceipt(joinPath(store.Root, name));
  if (read.Error) return fail(*read.Error);
  return stagedReleaseOf(store, name, read.Bytes);
}

CandidateList listCandidates(const Store& store) {
  CandidateList list;
  // A missing or unreadable cache root simply has no staged releases.
  const auto names = win::listDirectory(store.Root);
  if (!names) return list;
  for (const std::string& name : *names) {
    if (CacheRootFile(name).kind() != CacheRootFileKind::Receipt) continue;
    const ReceiptRead read = readReceipt(joinPath(store.Root, name));
    if (read.Held) list.HeldReceipts.push_back(name);
    if (read.Error) continue;
    if (auto release = stagedReleaseOf(store, name, read.Bytes)) {
      list.Releases.push_back(std::move(*release));
    }
  }
  std::sort(list.Releases.begin(), list.Releases.end(),
            [](const Release& a, const Release& b) { return a.Revision > b.Revision; });
  return list;
}

std::vector<Release> Candidates(const Store& store) { return listCandidates(store).Releases; }

}  // namespace qolu
