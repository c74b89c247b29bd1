// The store value through which every update-store operation works, and its path builders.
#pragma once

#include <memory>
#include <string>

#include "portable/update/release.h"

namespace qolu {

class HttpClient;

struct Store {
  std::string Root;                  // cache root, an absolute Windows path
  qolu::Config Config;               // already validated
  std::shared_ptr<HttpClient> HTTP;  // shared by every copy; lives as long as the process

  // Root joined with the release's SHA256 text and ".exe".
  [[nodiscard]] std::string Blob(const Release& release) const;
  // Root joined with "release-%010u.json" of the release's Revision.
  [[nodiscard]] std::string receipt(const Release& release) const;
  // Root joined with "startup-%010u-%s.failures" of Revision and SHA256.
  [[nodiscard]] std::string failurePath(const Release& release) const;
};

// The receipt file's base name for a revision (CacheRootFile::receipt).
[[nodiscard]] std::string receiptName(std::uint32_t revision);
// The base name of the record of use of the launcher builds with this seed
// (CacheRootFile::useRecord, store/use_record.h).
[[nodiscard]] std::string useRecordName(const Release& seed);
// Joins a folder and a file name with one backslash.
[[nodiscard]] std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace qolu
