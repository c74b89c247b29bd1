// Writes the inputs of the benchmarks from the test client:
//   qolu-bench-inputs CLIENT.exe OUT APPDATA
// OUT receives
//   seed.exe, release.exe   the client padded to the shipped seed's size with an overlay (each
//                           its own bytes, so each has its own digest)
//   large.exe               the client padded to 64 MiB, for the verification benchmark
//   config.json             a configuration document for seed.exe, trusting the test key
//   config-small.json       the same for the unpadded client, for the launcher-size measurement
// and APPDATA's cache root for that key receives release.exe as a staged release of a higher
// revision: its release executable and its signed receipt. Verify ignores nothing of a file (it
// hashes the overlay too) and the image inspection reads only headers and sections, so a padded
// client is a valid release of the padded size.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "portable/core/sha256.h"
#include "portable/update/release.h"
#include "portable/update/store.h"
#include "portable/win/file.h"
#include "tests/support/file_contents.h"
#include "tests/support/manifest_signer.h"

namespace {

using qolu::Release;

// The size of the shipped seed, so the start benchmark hashes what a user's start hashes.
constexpr std::size_t kSeedSize = 11475968;
constexpr std::size_t kLargeSize = std::size_t{64} << 20;
constexpr std::uint32_t kSeedRevision = 26;
constexpr std::uint32_t kStagedRevision = 27;
// Nothing listens there: the background update task fails at once and stays out of the way.
constexpr std::string_view kFeed = "https://localhost:9/";

// The client followed by pseudo-random bytes up to `size`; `salt` makes each file distinct.
std::string padded(const std::string& client, std::size_t size, std::uint32_t salt) {
  std::string bytes = client;
  bytes.reserve(size);
  std::uint32_t state = 0x9E3779B9u ^ salt;
  while (bytes.size() < size) {
    // xorshift32: cheap, and no run of equal bytes that a file system could store sparsely.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes.push_back(static_cast<char>(state));
  }
  return bytes;
}

Release releaseOf(std::string_view bytes, std::uint32_t revision) {
  Release release;
  release.Product = std::string(qolu::kProductId);
  release.Platform = std::string(qolu::kPlatform);
  release.Channel = std::string(qolu::kStableChannel);
  release.Revision = revision;
  release.Version = "1." + std::to_string(revision) + ".0-native." + std::to_string(revision);
  release.Size = static_cast<std::int64_t>(bytes.size());
  release.SHA256 = qolu::sha256Hex(bytes);
  return release;
}

// The document in the layout of the build's own configuration writer: compact, keys in order.
std::string configDocument(const Release& seed) {
  return "{\"feed\":\"" + std::string(kFeed) + "\",\"public_key\":\"" +
         qolu::test::testPublicKey() + "\",\"seed\":" + qolu::test::releaseJsonOf(seed) + "}";
}

// The cache root the launcher derives for the stable channel and the test key.
std::string cacheRoot(const std::string& appData) {
  const std::string fingerprint = qolu::sha256Hex(qolu::test::testPublicKey()).substr(0, 16);
  return appData + "\\QoluTolvoNative\\" + std::string(qolu::kStableChannel) + "-" + fingerprint;
}

bool write(const std::string& path, std::string_view bytes) {
  if (qolu::test::writeFile(path, bytes)) return true;
  std::fprintf(stderr, "qolu-bench-inputs: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qolu-bench-inputs CLIENT.exe OUT APPDATA\n");
    return 2;
  }
  const std::optional<std::string> client = qolu::test::readFile(argv[1]);
  if (!client) {
    std::fprintf(stderr, "qolu-bench-inputs: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  const std::string seed = padded(*client, kSeedSize, 1);
  const std::string staged = padded(*client, kSeedSize, 2);
  const Release seedRelease = releaseOf(seed, kSeedRevision);
  const Release stagedRelease = releaseOf(staged, kStagedRevision);

  qolu::Store store;
  store.Root = cacheRoot(argv[3]);
  if (const auto made = qolu::win::createDirectories(store.Root); !made) {
    std::fprintf(stderr, "qolu-bench-inputs: %s\n", made.error().text().c_str());
    return 1;
  }
  const bool written =
      write(out + "\\seed.exe", seed) && write(out + "\\release.exe", staged) &&
      write(out + "\\large.exe", padded(*client, kLargeSize, 3)) &&
      write(out + "\\config.json", configDocument(seedRelease)) &&
      write(out + "\\config-small.json", configDocument(releaseOf(*client, kSeedRevision))) &&
      write(store.Blob(stagedRelease), staged) &&
      write(store.receipt(stagedRelease), qolu::test::signedManifest(stagedRelease));
  if (!written) return 1;
  std::printf("cache_root %s\nstaged_sha256 %s\nseed_sha256 %s\n", store.Root.c_str(),
              stagedRelease.SHA256.c_str(), seedRelease.SHA256.c_str());
  return 0;
}
