#include "portable/update/store/cache_root_access.h"

#include <chrono>

#include "portable/update/cache_root_files.h"
#include "portable/update/store.h"
#include "portable/win/file.h"
#include "portable/win/held_file.h"
#include "portable/win/owner_only_folder.h"
#include "portable/win/random_number.h"

namespace qolu {
namespace {

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// How long setting aside waits for a scanner or indexer that holds an entry for a moment, as the
// seed's installation beside it does: a hold of a few seconds, then the start is refused.
constexpr auto kHoldBudget = std::chrono::seconds(3);
constexpr auto kLongestPause = std::chrono::milliseconds(250);

// An entry that was not put there by this user's launchers: another account owns it, or it
// matches no rule of the cache root. An owner that cannot be read counts as another's; an entry
// gone meanwhile (another launcher's part file) is nobody's.
bool foreign(const std::string& path, const std::string& name) {
  if (!CacheRootFile(name).belongsToARule()) return true;
  const Result<bool> other = win::ownedByAnotherAccount(path);
  if (!other) return !win::isMissing(other.error());
  return *other;
}

// How a pass of setting aside ended, and whether what stopped it was another process's hold.
struct SetAside {
  Status Outcome;
  bool Held = false;
};

// While the root was wide, anyone could add to it; what they added keeps its owner, and its
// name could be loaded by the client. Renamed to a part file, it is neither loaded nor kept.
SetAside setAsideForeignEntries(const std::string& root) {
  const Result<std::vector<std::string>> names = win::listDirectory(root);
  if (!names) return {fail(names.error())};
  const win::HoldWait wait = win::HoldWait::within(kHoldBudget, kLongestPause);
  for (const std::string& name : *names) {
    const std::string path = joinPath(root, name);
    if (!foreign(path, name)) continue;
    const std::string aside =
        CacheRootFile::partFile("aside-" + std::to_string(win::randomNumber())).name();
    const Status moved = win::replaceFileWaiting(path, joinPath(root, aside), wait);
    if (moved || win::isMissing(moved.error())) continue;
    // The name is data: it may hold "%w".
    return {fail(Error::prefixed("应用缓存目录中有无法移开的文件 " + name + "：", moved.error())),
            win::isHeldByAnotherProcess(moved.error(), path)};
  }
  return {};
}

}  // namespace

Status secureCacheRoot(const std::string& root) {
  const std::string parent = parentOf(root);
  Result<win::FolderAccess> checked = win::checkFolderOwner(parent);
  if (!checked && !win::isMissing(checked.error())) return fail(checked.error());
  // Made sure of first when it exists, so that the root is created where it is named; a parent
  // made now is the user's alone, with nobody else's link in its place, and is checked after.
  if (auto made = win::createOwnerOnlyDirectories(root); !made) return fail(made.error());
  if (!checked) checked = win::checkFolderOwner(parent);
  if (!checked) return fail(checked.error());
  const Result<win::FolderAccess> access = win::checkFolderOwner(root);
  if (!access) return fail(access.error());
  if (!access->Wide) return {};
  // Set aside before narrowing, so that an entry still held when the wait ends refuses this start
  // and leaves the root wide, to be looked at again by the next. Once the list is the user's, a
  // second pass moves what the wide list did not let the user move, and what came in between.
  const SetAside early = setAsideForeignEntries(root);
  if (!early.Outcome && early.Held) return early.Outcome;
  if (auto narrowed = win::restrictFolderToOwner(root); !narrowed) return fail(narrowed.error());
  return setAsideForeignEntries(root).Outcome;
}

}  // namespace qolu
