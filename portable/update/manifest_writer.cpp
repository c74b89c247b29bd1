#include "portable/update/manifest_writer.h"

#include <cstdio>

#include "portable/core/base64.h"
#include "portable/update/manifest.h"

namespace qolu {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string releaseJson(const Release& release) {
  return "{\"product\":" + jsonString(release.Product) +
         ",\"platform\":" + jsonString(release.Platform) +
         ",\"channel\":" + jsonString(release.Channel) +
         ",\"revision\":" + std::to_string(release.Revision) +
         ",\"version\":" + jsonString(release.Version) +
         ",\"size\":" + std::to_string(release.Size) + ",\"sha256\":" + jsonString(release.SHA256) +
         "}";
}

std::string configJson(const Config& config) {
  return "{\"feed\":" + jsonString(config.Feed) +
         ",\"public_key\":" + jsonString(config.PublicKey) +
         ",\"seed\":" + releaseJson(config.Seed) + "}";
}

std::string envelopeJson(std::span<const std::uint8_t> data,
                         std::span<const std::uint8_t> signature) {
  return "{\"data\":\"" + encodeBase64(data) + "\",\"signature\":\"" + encodeBase64(signature) +
         "\"}";
}

Result<std::string> signManifest(const Ed25519KeyPair& key, std::string_view data) {
  const auto signature = signEd25519(key, signedMessage(bytesOf(data)));
  if (!signature) return fail(signature.error());
  return envelopeJson(bytesOf(data), *signature);
}

}  // namespace qolu
