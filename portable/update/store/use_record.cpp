#include "portable/update/store/use_record.h"

#include "portable/update/cache_root_files.h"
#include "portable/update/store/atomic_file.h"
#include "portable/win/file.h"

namespace qolu {

std::optional<RecordedSeed> recordedSeed(std::string_view name) {
  const CacheRootFile file{std::string(name)};
  // Ten digits can exceed 32 bits; such a name describes no seed.
  if (file.kind() != CacheRootFileKind::UseRecord || !file.revision()) return std::nullopt;
  return RecordedSeed{*file.revision(), file.digest()};
}

Status recordUse(const Store& store, std::int64_t nowUnixSeconds) {
  const Release& seed = store.Config.Seed;
  const std::string path = joinPath(store.Root, useRecordName(seed));
  if (const Result<win::FileInfo> info = win::pathInfo(path); info && info->Regular) {
    const std::int64_t age = nowUnixSeconds - info->ModifiedUnixSeconds;
    if (age >= 0 && age < kUseRecordRefreshSeconds) return {};
  }
  return atomicWrite(store.Root, path, seed.Version + "\n");
}

}  // namespace qolu
