// Signed release manifests: the signing context and the decoding into a trusted Release.
#pragma once

#include <cstddef>
#include <string_view>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu {

inline constexpr std::size_t kManifestLimit = 16384;

// The 30-byte signing context (29 printable ASCII characters and a zero byte) that precedes Data
// in every signed message. The publisher tool uses the same bytes.
[[nodiscard]] std::string_view signingContext();

// Turns manifest bytes into a trusted Release: size limit, envelope, key, signature, release
// JSON, release rules ("无效发布: %w").
[[nodiscard]] Result<Release> Decode(const Config& config, std::string_view manifest);

}  // namespace qolu
