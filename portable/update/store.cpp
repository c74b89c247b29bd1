#include "portable/update/store.h"

#include "portable/update/cache_root_files.h"

namespace qolu {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + "\\" + name;
}

std::string receiptName(std::uint32_t revision) { return CacheRootFile::receipt(revision).name(); }

std::string useRecordName(const Release& seed) {
  return CacheRootFile::useRecord(seed.Revision, seed.SHA256).name();
}

std::string Store::Blob(const Release& release) const {
  return joinPath(Root, CacheRootFile::releaseExecutable(release.SHA256).name());
}

std::string Store::receipt(const Release& release) const {
  return joinPath(Root, receiptName(release.Revision));
}

std::string Store::failurePath(const Release& release) const {
  return joinPath(Root, CacheRootFile::failureCounter(release.Revision, release.SHA256).name());
}

}  // namespace qolu
