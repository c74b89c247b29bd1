#include "portable/update/store/cache_root_access.h"

#include "portable/update/cache_root_files.h"
#include "portable/update/store.h"
#include "portable/win/file.h"
#include "portable/win/owner_only_folder.h"
#include "portable/win/random_number.h"

namespace qolu {
namespace {

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// An entry that was not put there by this user's launchers: another account owns it, or it
// matches no rule of the cache root. An owner that cannot be read counts as another's.
bool foreign(const std::string& root, const std::string& name) {
  if (!belongsToARule(name)) return true;
  const Result<bool> other = win::ownedByAnotherAccount(joinPath(root, name));
  return !other || *other;
}

// While the root was wide, anyone could add to it; what they added keeps its owner, and its
// name could be loaded by the client. Renamed, it is neither loaded nor kept.
Status setAsideForeignEntries(const std::string& root) {
  const Result<std::vector<std::string>> names = win::listDirectory(root);
  if (!names) return fail(names.error());
  for (const std::string& name : *names) {
    if (!foreign(root, name)) continue;
    const std::string aside = std::string(kPartFilePrefix) + "aside-" +
                              std::to_string(win::randomNumber()) + std::string(kPartFileSuffix);
    const Status moved = win::replaceFile(joinPath(root, name), joinPath(root, aside));
    // The name is data: it may hold "%w".
    if (!moved) {
      return fail(Error::prefixed("应用缓存目录中有无法移开的文件 " + name + "：", moved.error()));
    }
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
  const Result<win::FolderAccess> access = win::restrictFolderToOwner(root);
  if (!access) return fail(access.error());
  if (access->WasWide) return setAsideForeignEntries(root);
  return {};
}

}  // namespace qolu
