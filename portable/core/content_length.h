#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qolu {

// The length that a Content-Length header's text declares: decimal digits only, within 63 bits.
// Any other text (a sign, a space, a word, too many digits) declares nothing.
[[nodiscard]] std::optional<std::int64_t> declaredLength(std::string_view text);

}  // namespace qolu
