// The launcher's acceptance test of a client executable, applied by the publisher tool before it
// names a file in a configuration or a feed.
#pragma once

#include <cstdint>
#include <string>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu::publish {

// What a release record says about its executable.
struct ClientFacts {
  std::int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hexadecimal digits
};

// The release record of a client build of this product: the given channel, revision and
// version, and the executable's size and digest.
[[nodiscard]] Release clientRelease(std::string channel, std::uint32_t revision,
                                    std::string version, const ClientFacts& facts);

// The size and SHA-256 digest of a regular file, read once.
[[nodiscard]] Result<ClientFacts> describeClient(const std::string& path);

// The image rules alone (x64, executable image, PE32+, not a launcher build) or the PE reader's
// error: what makes a file a client at all, before its release record is judged.
[[nodiscard]] Status checkClientImage(const std::string& path);

// The checks of Verify, in its order and with its messages: a regular file of exactly Size bytes
// ("文件长度不符"), the digest ("文件哈希不符"), then the image rules (x64, executable image,
// PE32+, not a launcher build) or the PE reader's error.
[[nodiscard]] Status verifyClient(const std::string& path, const Release& release);

}  // namespace qolu::publish
