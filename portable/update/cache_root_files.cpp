#include "portable/update/cache_root_files.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>

#include "portable/core/sha256.h"

namespace qolu {
namespace {

constexpr std::size_t kFingerprintDigits = 16;

constexpr std::string_view kExecutableSuffix = ".exe";
constexpr std::string_view kReceiptPrefix = "release-";
constexpr std::string_view kReceiptSuffix = ".json";
constexpr std::string_view kFailureCounterPrefix = "startup-";
constexpr std::string_view kFailureCounterSuffix = ".failures";
constexpr std::string_view kUseRecordPrefix = "seed-";
constexpr std::string_view kUseRecordSuffix = ".used";
constexpr std::string_view kPartFilePrefix = ".qolu-";
constexpr std::string_view kPartFileSuffix = ".part";
constexpr std::size_t kRevisionDigits = 10;
constexpr std::size_t kDigestTextLength = 64;

bool lowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text between `prefix` and `suffix` when `name` starts with the one and ends with the other,
// the two not overlapping.
std::optional<std::string_view> between(std::string_view name, std::string_view prefix,
                                        std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// A revision's 10 digits; none when they are not that, or exceed 32 bits.
std::optional<std::uint32_t> revisionIn(std::string_view text) {
  if (text.size() != kRevisionDigits || !digits(text)) return std::nullopt;
  std::uint32_t revision = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), revision);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return revision;
}

std::string tenDigits(std::uint32_t revision) {
  char text[16];
  std::snprintf(text, sizeof text, "%010u", static_cast<unsigned>(revision));
  return text;
}

// "<10 digits>-<digest>": the middle of the names of a release's and a seed's records.
bool revisionAndDigest(std::string_view middle) {
  return middle.size() == kRevisionDigits + 1 + kDigestTextLength &&
         digits(middle.substr(0, kRevisionDigits)) && middle[kRevisionDigits] == '-' &&
         lowerHex(middle.substr(kRevisionDigits + 1));
}

std::string withRevisionAndDigest(std::string_view prefix, std::uint32_t revision,
                                  std::string_view sha256, std::string_view suffix) {
  return std::string(prefix) + tenDigits(revision) + "-" + std::string(sha256) +
         std::string(suffix);
}

}  // namespace

std::string cacheRootName(const Config& config) {
  return config.Seed.Channel + "-" + sha256Hex(config.PublicKey).substr(0, kFingerprintDigits);
}

CacheRootFile::CacheRootFile(std::string name) : name_(std::move(name)) {
  const std::string_view text = name_;
  if (text == kUpdateLockName) {
    kind_ = CacheRootFileKind::UpdateLock;
  } else if (text == kStartupLockName) {
    kind_ = CacheRootFileKind::StartupLock;
  } else if (text == kStatusFileName) {
    kind_ = CacheRootFileKind::StatusFile;
  } else if (text == kLastNormalName) {
    kind_ = CacheRootFileKind::LastNormal;
  } else if (const auto digest = between(text, "", kExecutableSuffix);
             digest && digest->size() == kDigestTextLength && lowerHex(*digest)) {
    kind_ = CacheRootFileKind::ReleaseExecutable;
    digest_ = std::string(*digest);
  } else if (const auto number = between(text, kReceiptPrefix, kReceiptSuffix)) {
    kind_ = CacheRootFileKind::Receipt;
    revision_ = revisionIn(*number);
  } else if (const auto counter = between(text, kFailureCounterPrefix, kFailureCounterSuffix);
             counter && revisionAndDigest(*counter)) {
    kind_ = CacheRootFileKind::FailureCounter;
    revision_ = revisionIn(counter->substr(0, kRevisionDigits));
    digest_ = std::string(counter->substr(kRevisionDigits + 1));
  } else if (const auto record = between(text, kUseRecordPrefix, kUseRecordSuffix);
             record && revisionAndDigest(*record)) {
    kind_ = CacheRootFileKind::UseRecord;
    revision_ = revisionIn(record->substr(0, kRevisionDigits));
    digest_ = std::string(record->substr(kRevisionDigits + 1));
  } else if (between(text, kPartFilePrefix, kPartFileSuffix)) {
    kind_ = CacheRootFileKind::PartFile;
  }
}

CacheRootFile CacheRootFile::releaseExecutable(std::string_view sha256) {
  return CacheRootFile(std::string(sha256) + std::string(kExecutableSuffix));
}

CacheRootFile CacheRootFile::receipt(std::uint32_t revision) {
  return CacheRootFile(std::string(kReceiptPrefix) + tenDigits(revision) +
                       std::string(kReceiptSuffix));
}

CacheRootFile CacheRootFile::failureCounter(std::uint32_t revision, std::string_view sha256) {
  return CacheRootFile(
      withRevisionAndDigest(kFailureCounterPrefix, revision, sha256, kFailureCounterSuffix));
}

CacheRootFile CacheRootFile::useRecord(std::uint32_t revision, std::string_view sha256) {
  return CacheRootFile(withRevisionAndDigest(kUseRecordPrefix, revision, sha256, kUseRecordSuffix));
}

CacheRootFile CacheRootFile::partFile(std::string_view tag) {
  return CacheRootFile(std::string(kPartFilePrefix) + std::string(tag) +
                       std::string(kPartFileSuffix));
}

}  // namespace qolu
