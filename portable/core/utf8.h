// UTF-8 well-formedness (RFC 3629) and the repair of texts that are not well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qolu {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One code point read from the front of a text: `length` bytes were consumed. A byte that does
// not begin a well-formed sequence (overlong forms, surrogates, values above U+10FFFF, truncated
// sequences, stray continuation bytes) reads as U+FFFD with length 1.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// Reads the code point at the front of a non-empty text.
[[nodiscard]] CodePoint readCodePoint(std::string_view text);

// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string withValidUtf8(std::string_view text);

}  // namespace qolu
