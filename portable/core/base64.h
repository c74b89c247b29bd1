// Padded standard base64 (RFC 4648 section 4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qolu {

// Decodes padded standard base64: alphabet with "+" and "/", "=" completing the last group is
// required, carriage returns and line feeds are skipped, unused low bits of the last group are
// not tested. nullopt for anything else.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
[[nodiscard]] std::string encodeBase64(std::span<const std::uint8_t> bytes);

}  // namespace qolu
