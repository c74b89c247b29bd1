// A release record for any image a test wants a feed to offer, the launcher's seed record with
// another revision, version, size and digest.
#pragma once

#include <cstdint>
#include <string>

#include "portable/core/sha256.h"
#include "portable/update/release.h"

namespace qolu::test {

[[nodiscard]] inline Release releaseOfImage(const Release& seed, std::uint32_t revision,
                                            const std::string& image) {
  Release release = seed;
  release.Revision = revision;
  release.Version = "1.4." + std::to_string(revision - seed.Revision) + "-native." +
                    std::to_string(revision);
  release.Size = static_cast<std::int64_t>(image.size());
  release.SHA256 = sha256Hex(image);
  return release;
}

}  // namespace qolu::test
