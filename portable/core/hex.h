// Hexadecimal encoding and decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qolu {

// Lower-case hexadecimal digits, two per byte.
[[nodiscard]] std::string hexLower(std::span<const std::uint8_t> bytes);
// Decodes an even number of hexadecimal digits of either case; nullopt for anything else.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view text);

}  // namespace qolu
