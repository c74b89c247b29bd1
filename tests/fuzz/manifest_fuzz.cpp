// Decodes arbitrary manifests against a configuration: decoding never crashes, and whatever it
// accepts is within the size limit and passes the release rules for the seed's channel.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portable/update/manifest.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The key of the corpus's signed manifests (the fixed test key of tests/support).
qolu::Config fuzzConfig() {
  qolu::Config config;
  config.Feed = "https://updates.example.test/qolu/";
  config.PublicKey = "jTRQtCr1quiXSg9rmpFBCuD+3vMBVC2NcE8HkXcrNqc=";
  config.Seed.Channel = "stable";
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qolu::Config config = fuzzConfig();
  const std::string_view manifest(reinterpret_cast<const char*>(data), size);
  const auto decoded = qolu::Decode(config, manifest);
  if (decoded) {
    check(size <= qolu::kManifestLimit);
    check(qolu::validate(*decoded, config.Seed.Channel).has_value());
  } else {
    check(!decoded.error().text().empty());
  }
  return 0;
}
