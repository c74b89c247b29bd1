// UTF-16 arguments of wmain as byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "portable/core/wtf8.h"

namespace qolu::client {

// Encodes UTF-16 as UTF-8; an unpaired surrogate is kept, encoded by itself (WTF-8), so that a
// client shows exactly the UTF-16 it was given. Where wchar_t holds whole code points (not on
// Windows), each is taken as one character.
[[nodiscard]] inline std::string utf8(std::wstring_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (const wchar_t c : text) {
    const auto value = static_cast<std::uint32_t>(c);
    if (value > 0xFFFF && value <= 0x10FFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(value));
    }
  }
  return wtf8FromUtf16(units);
}

}  // namespace qolu::client
