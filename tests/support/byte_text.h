// One content as bytes or as text: images are built as bytes, while files, digests and manifests
// are compared and written as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qolu::test {

[[nodiscard]] inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

[[nodiscard]] inline std::string textOf(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace qolu::test
