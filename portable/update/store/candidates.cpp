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

Result<Release> stagedRelease(const Store& store, const std::string& name) {
  const ReceiptRead read = readReceipt(joinPath(store.Root, name));
  if (read.Error) return fail(*read.Error);
  auto release = Decode(store.Config, read.Bytes);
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

std::vector<Release> Candidates(const Store& store) {
  std::vector<Release> staged;
  // A missing or unreadable cache root simply has no staged releases.
  const auto names = win::listDirectory(store.Root);
  if (!names) return staged;
  for (const std::string& name : *names) {
    if (CacheRootFile(name).kind() != CacheRootFileKind::Receipt) continue;
    if (auto release = stagedRelease(store, name)) staged.push_back(std::move(*release));
  }
  std::sort(staged.begin(), staged.end(),
            [](const Release& a, const Release& b) { return a.Revision > b.Revision; });
  return staged;
}

}  // namespace qolu
