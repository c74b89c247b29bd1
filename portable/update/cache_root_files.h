// The layout of the cache root: its own name, and every kind of file that a rule of the cache root
// gives a meaning, its name built and recognised by one type. The Store's path builders (store.h),
// the sweep, the setting aside of foreign entries and inspect all go through CacheRootFile, so that
// a name one of them writes is the name every other one recognises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "portable/update/release.h"

namespace qolu {

// The folder of every cache root, under the local application-data folder.
inline constexpr std::string_view kCacheFolderName = "QoluTolvoNative";
// A configuration's cache root within kCacheFolderName: "<seed channel>-<key fingerprint>", the
// fingerprint being the first 16 hexadecimal digits of the SHA-256 of the key as written in the
// document. Two builds with the same key text share a cache root, and a build with another key
// never sees its releases.
[[nodiscard]] std::string cacheRootName(const Config& config);

// Lock files, empty and never deleted: one background update task at a time, and exit recording.
inline constexpr std::string_view kUpdateLockName = "update.lock";
inline constexpr std::string_view kStartupLockName = "startup.lock";
// The receipt file name of the last staged release that exited with code 0.
inline constexpr std::string_view kLastNormalName = "last-normal.txt";
// The one status line of the background update task.
inline constexpr std::string_view kStatusFileName = "update-status.txt";

enum class CacheRootFileKind {
  Unknown,            // no rule gives the name a meaning: someone else put the file there
  ReleaseExecutable,  // "<digest>.exe"
  Receipt,            // "release-*.json"; a revision's own receipt is "release-%010u.json"
  FailureCounter,     // "startup-%010u-<digest>.failures"
  UseRecord,          // "seed-%010u-<digest>.used", one per launcher build, by its seed
  PartFile,           // ".qolu-*.part", the temporary content of an atomic replacement
  UpdateLock,         // kUpdateLockName
  StartupLock,        // kStartupLockName
  StatusFile,         // kStatusFileName
  LastNormal,         // kLastNormalName
};

// One base name of the cache root and what the layout reads in it. Names are compared exactly,
// letter case included; a revision is 10 decimal digits padded with zeros, and a digest is
// SHA-256 in 64 lower-case hexadecimal digits.
class CacheRootFile {
 public:
  // Recognises `name`.
  explicit CacheRootFile(std::string name);

  // The names the launcher writes.
  [[nodiscard]] static CacheRootFile releaseExecutable(std::string_view sha256);
  [[nodiscard]] static CacheRootFile receipt(std::uint32_t revision);
  [[nodiscard]] static CacheRootFile failureCounter(std::uint32_t revision,
                                                    std::string_view sha256);
  [[nodiscard]] static CacheRootFile useRecord(std::uint32_t revision, std::string_view sha256);
  // ".qolu-" + tag + ".part".
  [[nodiscard]] static CacheRootFile partFile(std::string_view tag);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] CacheRootFileKind kind() const { return kind_; }
  [[nodiscard]] bool belongsToARule() const { return kind_ != CacheRootFileKind::Unknown; }
  // The revision the name carries: a failure counter's, a record of use's, and a receipt's when
  // the receipt is stored under a revision's own name. None for any other receipt name, and for
  // ten digits beyond 32 bits, which name no revision although the name keeps its kind.
  [[nodiscard]] std::optional<std::uint32_t> revision() const { return revision_; }
  // The digest text the name carries (a release executable, a failure counter, a record of use);
  // empty for the other kinds.
  [[nodiscard]] const std::string& digest() const { return digest_; }

 private:
  std::string name_;
  CacheRootFileKind kind_ = CacheRootFileKind::Unknown;
  std::optional<std::uint32_t> revision_;
  std::string digest_;
};

}  // namespace qolu
