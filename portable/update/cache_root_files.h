// The names of the cache root's files, in one place. The names that belong to one release (its
// executable, receipt and failure counter) are made by the Store's path builders (store.h) from
// the parts named here; readers of a listing tell the kinds apart with the tests below.
#pragma once

#include <cstddef>
#include <string_view>

namespace qolu {

// Lock files, empty and never deleted: one background update task at a time, and exit recording.
inline constexpr std::string_view kUpdateLockName = "update.lock";
inline constexpr std::string_view kStartupLockName = "startup.lock";
// The receipt file name of the last staged release that exited with code 0.
inline constexpr std::string_view kLastNormalName = "last-normal.txt";
// The one status line of the background update task.
inline constexpr std::string_view kStatusFileName = "update-status.txt";
// Release executables: the SHA-256 digest text, then this.
inline constexpr std::string_view kExecutableSuffix = ".exe";
// Receipt files: "release-%010u.json".
inline constexpr std::string_view kReceiptPrefix = "release-";
inline constexpr std::string_view kReceiptSuffix = ".json";
// Failure counters: "startup-%010u-<digest>.failures".
inline constexpr std::string_view kFailureCounterPrefix = "startup-";
inline constexpr std::string_view kFailureCounterSuffix = ".failures";
// Part files of atomic replacement: ".qolu-<random>.part".
inline constexpr std::string_view kPartFilePrefix = ".qolu-";
inline constexpr std::string_view kPartFileSuffix = ".part";
// Records of use, one per launcher build, by its seed: "seed-%010u-<digest>.used".
inline constexpr std::string_view kUseRecordPrefix = "seed-";
inline constexpr std::string_view kUseRecordSuffix = ".used";
// Revisions in file names: 10 decimal digits, padded with zeros.
inline constexpr std::size_t kRevisionDigits = 10;
// The length of a digest text in file names: SHA-256 in lower-case hexadecimal.
inline constexpr std::size_t kDigestTextLength = 64;

// "release-*.json", letter case included.
[[nodiscard]] constexpr bool looksLikeReceipt(std::string_view name) {
  return name.size() >= kReceiptPrefix.size() + kReceiptSuffix.size() &&
         name.starts_with(kReceiptPrefix) && name.ends_with(kReceiptSuffix);
}

// ".qolu-*.part", letter case included.
[[nodiscard]] constexpr bool looksLikePartFile(std::string_view name) {
  return name.starts_with(kPartFilePrefix) && name.ends_with(kPartFileSuffix);
}

// "<64 lower-case hexadecimal digits>.exe": the name Blob gives a release executable.
[[nodiscard]] bool looksLikeExecutable(std::string_view name);

// "seed-<10 digits>-<64 lower-case hexadecimal digits>.used".
[[nodiscard]] bool looksLikeUseRecord(std::string_view name);

// The names that some rule of the cache root gives a meaning: release executables, receipts,
// failure counters, records of use, the last-normal record, the status file, the lock files and
// part files. Anything else was put there by someone else.
[[nodiscard]] bool belongsToARule(std::string_view name);

}  // namespace qolu
