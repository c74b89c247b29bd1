#include "portable/update/cache_root_files.h"

#include <algorithm>

namespace qolu {
namespace {

bool lowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// PREFIX, 10 digits, "-", a digest text, SUFFIX: the form of the names of a release's records.
bool revisionAndDigest(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + kRevisionDigits + 1 + kDigestTextLength + suffix.size() ||
      !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view middle = name.substr(prefix.size());
  return digits(middle.substr(0, kRevisionDigits)) && middle[kRevisionDigits] == '-' &&
         lowerHex(middle.substr(kRevisionDigits + 1, kDigestTextLength));
}

}  // namespace

bool looksLikeExecutable(std::string_view name) {
  return name.size() == kDigestTextLength + kExecutableSuffix.size() &&
         name.ends_with(kExecutableSuffix) && lowerHex(name.substr(0, kDigestTextLength));
}

bool looksLikeUseRecord(std::string_view name) {
  return revisionAndDigest(name, kUseRecordPrefix, kUseRecordSuffix);
}

bool belongsToARule(std::string_view name) {
  return looksLikeExecutable(name) || looksLikeReceipt(name) ||
         revisionAndDigest(name, kFailureCounterPrefix, kFailureCounterSuffix) ||
         looksLikeUseRecord(name) || name == kLastNormalName || name == kStatusFileName ||
         name == kUpdateLockName || name == kStartupLockName || looksLikePartFile(name);
}

}  // namespace qolu
