#include "portable/core/wtf8.h"

#include <cstdint>

#include "portable/core/utf8.h"

namespace qolu {
namespace {

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// A surrogate encoded by itself: ED, then A0 to BF, then a continuation byte. 0 when `text` does
// not begin with one.
char32_t encodedSurrogate(std::string_view text) {
  if (text.size() < 3) return 0;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  const auto b1 = static_cast<std::uint8_t>(text[1]);
  const auto b2 = static_cast<std::uint8_t>(text[2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

}  // namespace

std::string wtf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, unit);  // an unpaired surrogate as itself
    }
  }
  return out;
}

std::u16string utf16FromWtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool afterHighSurrogate = false;
  while (!text.empty()) {
    if (const char32_t surrogate = encodedSurrogate(text)) {
      // A low surrogate right after an encoded high one would make a pair that reads as another
      // character than was written; it is not WTF-8.
      const bool pair = afterHighSurrogate && isLowSurrogate(surrogate);
      out.push_back(pair ? static_cast<char16_t>(kReplacementCharacter)
                         : static_cast<char16_t>(surrogate));
      afterHighSurrogate = isHighSurrogate(surrogate) && !pair;
      text.remove_prefix(3);
      continue;
    }
    const CodePoint next = readCodePoint(text);
    appendUtf16(out, next.value);
    afterHighSurrogate = false;
    text.remove_prefix(next.length);
  }
  return out;
}

}  // namespace qolu
