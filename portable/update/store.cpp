#include "portable/update/store.h"

#include <cstdio>

namespace qolu {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + "\\" + name;
}

std::string receiptName(std::uint32_t revision) {
  char name[32];
  std::snprintf(name, sizeof name, "release-%010u.json", static_cast<unsigned>(revision));
  return name;
}

std::string Store::Blob(const Release& release) const {
  return joinPath(Root, release.SHA256 + ".exe");
}

std::string Store::receipt(const Release& release) const {
  return joinPath(Root, receiptName(release.Revision));
}

std::string Store::failurePath(const Release& release) const {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "startup-%010u-", static_cast<unsigned>(release.Revision));
  return joinPath(Root, prefix + release.SHA256 + ".failures");
}

}  // namespace qolu
