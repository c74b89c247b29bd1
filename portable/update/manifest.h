// Signed release manifests: the signing context and the decoding into a trusted Release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu {

inline constexpr std::size_t kManifestLimit = 16384;

// The 30-byte signing context (29 printable ASCII characters and a zero byte) that precedes Data
// in every signed message. The publisher tool uses the same bytes.
[[nodiscard]] std::string_view signingContext();

// The message an Ed25519 signature of a manifest covers: the signing context, then every byte of
// `data`, with no separator.
[[nodiscard]] std::vector<std::uint8_t> signedMessage(std::span<const std::uint8_t> data);

// Turns manifest bytes into a trusted Release: size limit, envelope, key, signature, release
// JSON, release rules ("无效发布: %w").
[[nodiscard]] Result<Release> Decode(const Config& config, std::string_view manifest);

}  // namespace qolu
