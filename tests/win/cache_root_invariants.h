// The promise of the store, checked on a real cache root after an operation that may have been
// interrupted (a failed file operation, a killed process): every state file holds its previous or
// its new complete content, no receipt names an executable that was not verified before it was
// written, no part file is left behind, and the next start still finds a verified release to run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/manifest.h"
#include "portable/update/store.h"
#include "portable/update/store/verified_updates.h"
#include "portable/update/store/save_blob.h"
#include "portable/update/store/verify.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {

// Every entry of a folder by name, with the SHA-256 of its content ("<folder>" for a folder,
// "<unreadable>" for a file that cannot be read). A missing folder gives an empty snapshot.
using CacheSnapshot = std::map<std::string, std::string>;

inline constexpr std::string_view kFolderEntry = "<folder>";
inline constexpr std::string_view kUnreadableEntry = "<unreadable>";
inline constexpr std::string_view kAbsentEntry = "<absent>";

[[nodiscard]] inline CacheSnapshot snapshotOf(const std::string& root) {
  CacheSnapshot snapshot;
  for (const std::string& name : listNames(root)) {
    const std::string path = joinPath(root, name);
    std::error_code error;
    if (std::filesystem::is_directory(pathFromUtf8(path), error)) {
      snapshot[name] = kFolderEntry;
    } else if (const auto bytes = readFile(path)) {
      snapshot[name] = sha256Hex(*bytes);
    } else {
      snapshot[name] = kUnreadableEntry;
    }
  }
  return snapshot;
}

[[nodiscard]] inline std::string entryOf(const CacheSnapshot& snapshot, const std::string& name) {
  const auto entry = snapshot.find(name);
  return entry == snapshot.end() ? std::string(kAbsentEntry) : entry->second;
}

[[nodiscard]] inline bool isPartFileName(std::string_view name) {
  return name.starts_with(".qolu-") && name.ends_with(".part");
}

[[nodiscard]] inline bool isReceiptName(std::string_view name) {
  return name.starts_with("release-") && name.ends_with(".json");
}

// Files whose content is not held to the old-or-new rule: the status file, which is not written
// by atomic replacement and carries a time stamp.
inline const std::set<std::string> kFreeContentFiles = {"update-status.txt"};

// A receipt that is new or changed since `before` must be a valid manifest stored under its own
// revision's name whose executable verifies: the executable is written and verified first.
[[nodiscard]] inline std::optional<std::string> receiptViolation(const Store& store,
                                                                 const std::string& name) {
  const auto bytes = readFile(joinPath(store.Root, name));
  if (!bytes) return "receipt " + name + " cannot be read";
  auto release = Decode(store.Config, *bytes);
  if (!release) return "receipt " + name + " does not decode: " + release.error().text();
  if (receiptName(release->Revision) != name) {
    return "receipt " + name + " holds revision " + std::to_string(release->Revision);
  }
  if (auto verified = Verify(store.Blob(*release), *release); !verified) {
    return "receipt " + name +
           " names an executable that does not verify: " + verified.error().text();
  }
  return std::nullopt;
}

// The broken promises that the cache root of `store` shows now, given the state it started from
// and the state that the same operation leaves when nothing goes wrong. Empty when none.
[[nodiscard]] inline std::vector<std::string> invariantViolations(const Store& store,
                                                                  const CacheSnapshot& before,
                                                                  const CacheSnapshot& completed) {
  const CacheSnapshot now = snapshotOf(store.Root);
  std::set<std::string> names;
  for (const auto* snapshot : {&before, &completed, &now}) {
    for (const auto& entry : *snapshot) names.insert(entry.first);
  }
  std::vector<std::string> violations;
  for (const std::string& name : names) {
    const std::string current = entryOf(now, name);
    if (isPartFileName(name)) {
      // Pruning may sweep an old part file away; none may appear or change.
      if (current != std::string(kAbsentEntry) && current != entryOf(before, name)) {
        violations.push_back("part file left: " + name);
      }
      continue;
    }
    if (kFreeContentFiles.contains(name)) continue;
    if (current != entryOf(before, name) && current != entryOf(completed, name)) {
      violations.push_back(name + " holds neither its previous nor its new content");
    }
    if (isReceiptName(name) && current != std::string(kAbsentEntry) &&
        current != entryOf(before, name)) {
      if (auto violation = receiptViolation(store, name)) violations.push_back(*violation);
    }
  }
  return violations;
}

// What every file of the cache root must hold at any moment, whatever process was ended in the
// middle of what: a release executable is the complete image its name's digest describes, a
// receipt that is new or changed since `before` passes receiptViolation(), a failure counter reads
// "1" LF or "2" LF, the last-normal record is unchanged or a receipt's name, the lock files are
// empty, and the status file (written in place) is empty or one line ending in CR LF. Part files
// are what a killed writer leaves behind for pruning; they are counted, not refused.
struct ContentCheck {
  std::vector<std::string> Violations;
  int PartFiles = 0;
};

[[nodiscard]] inline bool isDigestExecutableName(std::string_view name) {
  if (name.size() != 68 || !name.ends_with(".exe")) return false;
  return name.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

[[nodiscard]] inline ContentCheck contentViolations(const Store& store,
                                                    const CacheSnapshot& before) {
  ContentCheck check;
  const CacheSnapshot now = snapshotOf(store.Root);
  const auto contentOf = [&store](const std::string& name) {
    return readFile(joinPath(store.Root, name)).value_or("<unreadable>");
  };
  for (const auto& [name, digest] : now) {
    const bool unchanged = entryOf(before, name) == digest;
    if (isPartFileName(name)) {
      ++check.PartFiles;
    } else if (isDigestExecutableName(name)) {
      if (digest != name.substr(0, 64)) {
        check.Violations.push_back(name + " is not the complete image it names");
      }
    } else if (isReceiptName(name)) {
      if (unchanged) continue;
      if (auto violation = receiptViolation(store, name)) check.Violations.push_back(*violation);
    } else if (name.starts_with("startup-") && name.ends_with(".failures")) {
      if (digest != sha256Hex("1\n") && digest != sha256Hex("2\n")) {
        check.Violations.push_back(name + " holds neither \"1\" LF nor \"2\" LF");
      }
    } else if (name == "last-normal.txt") {
      const std::string content = contentOf(name);
      if (!unchanged && !(isReceiptName(content) && content.size() == 23)) {
        check.Violations.push_back("last-normal.txt holds " + content);
      }
    } else if (name.starts_with("seed-") && name.ends_with(".used")) {
      // A record of use: the version of its build's seed and a line feed.
      const std::string content = contentOf(name);
      if (content.size() < 2 || content.find('\n') != content.size() - 1) {
        check.Violations.push_back(name + " is not one line: " + content);
      }
    } else if (name == "update.lock" || name == "startup.lock") {
      if (digest != sha256Hex("")) check.Violations.push_back(name + " is not empty");
    } else if (name == "update-status.txt") {
      const std::string line = contentOf(name);
      if (!line.empty() && (!line.ends_with("\r\n") || line.find('\n') != line.size() - 1)) {
        check.Violations.push_back("update-status.txt is not one line: " + line);
      }
    } else {
      check.Violations.push_back("unexpected entry " + name);
    }
  }
  return check;
}

// The differences between two snapshots, for a message that says what is not as it should be.
[[nodiscard]] inline std::vector<std::string> differences(const CacheSnapshot& expected,
                                                          const CacheSnapshot& actual) {
  std::set<std::string> names;
  for (const auto* snapshot : {&expected, &actual}) {
    for (const auto& entry : *snapshot) names.insert(entry.first);
  }
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (kFreeContentFiles.contains(name)) continue;
    if (entryOf(expected, name) != entryOf(actual, name)) {
      found.push_back(name + ": " + entryOf(actual, name) + " instead of " +
                      entryOf(expected, name));
    }
  }
  return found;
}

// What the next start runs, found as the launcher finds it: the seed installed or repaired by
// PrepareSeed, then the newest staged release that is not barred and verifies, else the seed.
// An error when even that cannot be had, or when the chosen executable does not verify.
[[nodiscard]] inline Result<Release> verifiedReleaseToRun(const Store& store,
                                                          std::span<const std::uint8_t> seed) {
  if (auto prepared = PrepareSeed(store, seed); !prepared) return fail(prepared.error());
  Release chosen = store.Config.Seed;
  VerifiedUpdates(store, [&chosen](const Release& release, const VerifiedExecutable&) {
    chosen = release;
    return true;
  });
  if (auto verified = Verify(store.Blob(chosen), chosen); !verified) {
    return fail(verified.error());
  }
  return chosen;
}

}  // namespace qolu::test
