#include "portable/update/store.h"

#include <cstdio>

#include "portable/update/cache_root_files.h"

namespace qolu {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + "\\" + name;
}

namespace {

// A revision as it appears in file names: 10 decimal digits, padded with zeros.
std::string tenDigits(std::uint32_t revision) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(revision));
  return digits;
}

}  // namespace

std::string receiptName(std::uint32_t revision) {
  return std::string(kReceiptPrefix) + tenDigits(revision) + std::string(kReceiptSuffix);
}

std::string useRecordName(const Release& seed) {
  return std::string(kUseRecordPrefix) + tenDigits(seed.Revision) + "-" + seed.SHA256 +
         std::string(kUseRecordSuffix);
}

std::string Store::Blob(const Release& release) const {
  return joinPath(Root, release.SHA256 + std::string(kExecutableSuffix));
}

std::string Store::receipt(const Release& release) const {
  return joinPath(Root, receiptName(release.Revision));
}

std::string Store::failurePath(const Release& release) const {
  return joinPath(Root, std::string(kFailureCounterPrefix) + tenDigits(release.Revision) + "-" +
                            release.SHA256 + std::string(kFailureCounterSuffix));
}

}  // namespace qolu
