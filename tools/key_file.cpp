#include "tools/key_file.h"

#include <algorithm>

#include "portable/core/base64.h"
#include "tools/publisher_files.h"
#include "tools/tool_output.h"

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
  const auto notAKey = [&] {
    return fail(path + ": not a qolu-publish private key file (its first line is \"" +
                std::string(kHeader) + "\" and its second the key); give the file that keygen " +
                "wrote");
  };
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
  if (path == kKeyFromStandardInput) {
    auto text = readStandardInput(kKeyFileLimit);
    if (!text) return fail(text.error());
    return parseKeyFile(*text, "the private key on standard input");
  }
  auto text = readSmallFile(path, kKeyFileLimit);
  if (!text) return fail(text.error());
  auto key = parseKeyFile(*text, path);
  if (!key) return key;
  if (auto access = othersMayRead(path)) {
    warn(path + " holds the private release-signing key and " + *access +
         ": anyone who can read it can sign releases that every launcher installs; make it "
         "readable by its owner alone (chmod 600 " +
         path +
         "), keep it out of repositories and "
         "shared folders, and in CI pass it through a secret on standard input (--key -)");
  }
  return key;
}

}  // namespace qolu::publish
