#include "portable/core/utf8.h"

namespace qolu {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// U+FFFD in UTF-8.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

CodePoint readCodePoint(std::string_view text) {
  const CodePoint invalid{kReplacementCharacter, 1};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t minimum = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return invalid;
  }
  if (text.size() < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!isContinuation(byte)) return invalid;
    value = value << 6 | (byte & 0x3F);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (value < minimum || surrogate || value > 0x10FFFF) return invalid;
  return {value, length};
}

std::string withValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const CodePoint point = readCodePoint(text);
    // A well-formed U+FFFD is three bytes long, so length 1 marks a replaced byte.
    const bool replaced = point.value == kReplacementCharacter && point.length == 1;
    out.append(replaced ? kReplacementUtf8 : text.substr(0, point.length));
    text.remove_prefix(point.length);
  }
  return out;
}

}  // namespace qolu
