// Decodes arbitrary bytes as the compiled-in configuration and validates the result: neither may
// crash, decoded texts are always well-formed UTF-8, trailing white space never changes the
// outcome, and an accepted configuration has the properties the launcher relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "portable/core/base64.h"
#include "portable/core/url.h"
#include "portable/core/utf8.h"
#include "portable/update/release.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool wellFormed(const std::string& text) { return qolu::withValidUtf8(text) == text; }

void checkAccepted(const qolu::Config& config) {
  check(config.Seed.Channel == "stable" || config.Seed.Channel == "preview");
  check(!config.Feed.empty() && config.Feed.back() == '/');
  check(config.Feed.find_first_of("?#") == std::string::npos);
  const auto url = qolu::parseUrl(config.Feed);
  check(url && url->hasAuthority && !url->userInfo && !url->hostPort.empty());
  const auto key = qolu::decodeBase64(config.PublicKey);
  check(key && key->size() == 32);
  check(qolu::native(config.Seed));
  check(static_cast<bool>(qolu::validate(config.Seed, config.Seed.Channel)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = qolu::decodeConfig(text);
  const auto padded = qolu::decodeConfig(std::string(text) + " \r\n\t");
  if (!config) {
    check(!padded);
    return 0;
  }
  check(padded && *padded == *config);
  for (const std::string* field :
       {&config->Feed, &config->PublicKey, &config->Seed.Product, &config->Seed.Platform,
        &config->Seed.Channel, &config->Seed.Version, &config->Seed.SHA256}) {
    check(wellFormed(*field));
  }
  if (qolu::Validate(*config)) checkAccepted(*config);
  return 0;
}
