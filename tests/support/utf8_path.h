// std::filesystem paths from and to UTF-8 text. On Windows a path's narrow form is in the ANSI
// code page, so tests convert through u8string to keep non-ASCII names intact.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qolu::test {

[[nodiscard]] inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

[[nodiscard]] inline std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace qolu::test
