#include "portable/update/store/use_record.h"

#include <charconv>

#include "portable/update/cache_root_files.h"
#include "portable/update/store/atomic_file.h"
#include "portable/win/file.h"

namespace qolu {

std::optional<RecordedSeed> recordedSeed(std::string_view name) {
  if (!looksLikeUseRecord(name)) return std::nullopt;
  const std::string_view revision = name.substr(kUseRecordPrefix.size(), kRevisionDigits);
  RecordedSeed seed;
  const auto [end, error] =
      std::from_chars(revision.data(), revision.data() + revision.size(), seed.Revision);
  // Ten digits can exceed 32 bits; such a name describes no seed.
  if (error != std::errc() || end != revision.data() + revision.size()) return std::nullopt;
  seed.SHA256 =
      std::string(name.substr(kUseRecordPrefix.size() + kRevisionDigits + 1, kDigestTextLength));
  return seed;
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
