// UTF-8 text as the UTF-16 that Win32 calls take, for the test helpers that call Win32 directly.
#pragma once

#include <string>
#include <string_view>

#include "portable/win/windows_api.h"

namespace qolu::test {

// Ill-formed UTF-8 becomes U+FFFD, as MultiByteToWideChar makes it.
[[nodiscard]] inline std::wstring utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

}  // namespace qolu::test
