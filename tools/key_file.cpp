#include "tools/key_file.h"

#include <algorithm>

#include "portable/core/base64.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr std::string_view kHeader = "qolu-publish ed25519 private key";
// Far more than a key file needs; keeps a wrong path from reading a large file.
constexpr std::size_t kKeyFileLimit = 4096;

}  // namespace

std::string keyFileText(const Ed25519KeyPair& key) {
  return std::string(kHeader) + "\n" + encodeBase64(key.Seed) + "\n";
}

Result<Ed25519KeyPair> parseKeyFile(std::string_view text, const std::string& path) {
  const auto notAKey = [&] { return fail(path + ": not a qolu-publish private key file"); };
  // Line ends may have been changed to CR LF by an editor or a copy between systems.
  std::string cleaned(text);
  std::erase(cleaned, '\r');
  const std::string_view rest(cleaned);
  if (!rest.starts_with(std::string(kHeader) + "\n")) return notAKey();
  std::string_view encoded = rest.substr(kHeader.size() + 1);
  if (encoded.ends_with('\n')) encoded.remove_suffix(1);
  const auto seed = decodeBase64(encoded);
  if (encoded.find('\n') != std::string_view::npos || !seed || seed->size() != kEd25519SeedSize) {
    return notAKey();
  }
  std::array<std::uint8_t, kEd25519SeedSize> bytes{};
  std::copy(seed->begin(), seed->end(), bytes.begin());
  return ed25519KeyFromSeed(bytes);
}

Result<Ed25519KeyPair> readKeyFile(const std::string& path) {
  auto text = readSmallFile(path, kKeyFileLimit);
  if (!text) return fail(text.error());
  return parseKeyFile(*text, path);
}

}  // namespace qolu::publish
