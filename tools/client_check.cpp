#include "tools/client_check.h"

#include <vector>

#include "portable/core/client_image.h"
#include "portable/core/hex.h"
#include "portable/core/sha256.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

// Streams the whole file through SHA-256 in pieces, as Verify does.
Result<std::string> digestOf(InputFile& file) {
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t offset = 0;;) {
    auto got = file.readAt(offset, buffer);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    hash.update(std::span(buffer).first(*got));
    offset += *got;
  }
  return hexLower(hash.finish());
}

}  // namespace

Release clientRelease(std::string channel, std::uint32_t revision, std::string version,
                      const ClientFacts& facts) {
  return Release{.Product = std::string(kProductId),
                 .Platform = std::string(kPlatform),
                 .Channel = std::move(channel),
                 .Revision = revision,
                 .Version = std::move(version),
                 .Size = facts.Size,
                 .SHA256 = facts.SHA256};
}

Result<ClientFacts> describeClient(const std::string& path) {
  auto file = openInput(path);
  if (!file) return fail(file.error());
  if (!(*file)->regular()) return fail(path + ": not a regular file");
  auto digest = digestOf(**file);
  if (!digest) return fail(Error::prefixed(path + ": ", digest.error()));
  return ClientFacts{static_cast<std::int64_t>((*file)->size()), *digest};
}

Status checkClientImage(const std::string& path) {
  auto file = openInput(path);
  if (!file) return fail(file.error());
  return inspectClientImage(**file);
}

Status verifyClient(const std::string& path, const Release& release) {
  auto file = openInput(path);
  if (!file) return fail(file.error());
  if (!(*file)->regular() || static_cast<std::int64_t>((*file)->size()) != release.Size) {
    return fail("文件长度不符");
  }
  auto digest = digestOf(**file);
  if (!digest) return fail(digest.error());
  if (*digest != release.SHA256) return fail("文件哈希不符");
  return inspectClientImage(**file);
}

}  // namespace qolu::publish
