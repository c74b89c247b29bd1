// The release and configuration records and the rules that decide whether they are acceptable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu {

inline constexpr std::string_view kProductId = "com.zeplorin.qolutolvo.basic";
inline constexpr std::string_view kPlatform = "windows-amd64";
inline constexpr std::string_view kStableChannel = "stable";
inline constexpr std::string_view kPreviewChannel = "preview";
inline constexpr std::int64_t kMinReleaseSize = 64;
inline constexpr std::int64_t kMaxReleaseSize = 536870912;

// One build of the native client: the seed, a staged release, or the release the feed offers.
// Two releases are equal when all seven fields are equal.
struct Release {
  std::string Product;
  std::string Platform;
  std::string Channel;
  std::uint32_t Revision = 0;
  std::string Version;
  std::int64_t Size = 0;
  std::string SHA256;

  friend bool operator==(const Release&, const Release&) = default;
};

// The compiled-in configuration.
struct Config {
  std::string Feed;
  std::string PublicKey;
  Release Seed;

  friend bool operator==(const Config&, const Config&) = default;
};

// True when the version holds "-native." followed by at least one byte.
[[nodiscard]] bool native(const Release& release);

// The release rules against an expected channel; the single error is
// "更新描述与本产品、通道或文件规格不符".
[[nodiscard]] Status validate(const Release& release, std::string_view expectedChannel);

// The configuration check run once at every launcher start; the first failing check's error.
[[nodiscard]] Status Validate(const Config& config);

// Whether `version` matches the version pattern "^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$" as a whole.
// The pattern is compiled once, at program start, and is read-only afterwards.
[[nodiscard]] bool matchesVersionPattern(std::string_view version);

// Decodes the compiled-in configuration document leniently: keys match fields without regard to
// letter case, unknown keys are ignored, integers must fit their fields, and nothing but white
// space may follow the object. Errors carry the decoder's own text.
[[nodiscard]] Result<Config> decodeConfig(std::string_view text);

}  // namespace qolu
