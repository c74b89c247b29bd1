#include "tests/support/manifest_signer.h"

#include <array>
#include <cstdlib>

#include "portable/core/base64.h"
#include "portable/update/manifest.h"
#include "portable/update/manifest_writer.h"
#include "tests/support/byte_text.h"

namespace qolu::test {
namespace {

// A failure here means the signing library itself is broken; no test could mean anything then.
template <class T>
T orAbort(Result<T> result) {
  if (!result) std::abort();
  return std::move(*result);
}

std::vector<std::uint8_t> signBytes(std::span<const std::uint8_t> message) {
  const auto signature = orAbort(signEd25519(testKey(), message));
  return {signature.begin(), signature.end()};
}

}  // namespace

const Ed25519KeyPair& testKey() {
  static const Ed25519KeyPair key = [] {
    std::array<std::uint8_t, kEd25519SeedSize> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0x51 + 7 * i);
    return orAbort(ed25519KeyFromSeed(seed));
  }();
  return key;
}

std::string testPublicKey() { return encodeBase64(testKey().PublicKey); }

Release testRelease() {
  return Release{.Product = std::string(kProductId),
                 .Platform = std::string(kPlatform),
                 .Channel = std::string(kStableChannel),
                 .Revision = 27,
                 .Version = "1.2.0-native.27",
                 .Size = 4096,
                 .SHA256 = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881"};
}

Config testConfig() {
  return Config{.Feed = "https://updates.example.test/qolu/",
                .PublicKey = testPublicKey(),
                .Seed = Release{
                    .Product = std::string(kProductId),
                    .Platform = std::string(kPlatform),
                    .Channel = std::string(kStableChannel),
                    .Revision = 26,
                    .Version = "1.1.0-native.26",
                    .Size = 2048,
                    .SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}};
}

std::string releaseJsonOf(const Release& release) { return releaseJson(release); }

std::vector<std::uint8_t> signData(std::string_view data) {
  return signBytes(signedMessage(bytesOf(data)));
}

std::vector<std::uint8_t> signRawMessage(std::string_view message) {
  return signBytes(bytesOf(message));
}

std::string envelopeOf(std::string_view data, std::span<const std::uint8_t> signature) {
  return envelopeJson(bytesOf(data), signature);
}

std::string signedManifestOfData(std::string_view data) { return envelopeOf(data, signData(data)); }

std::string signedManifest(const Release& release) {
  return signedManifestOfData(releaseJson(release));
}

}  // namespace qolu::test
