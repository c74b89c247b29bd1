// Little-endian integers in byte strings, for the image formats the publisher tool rewrites. The
// caller makes sure the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "portable/core/byte_order.h"

namespace qolu::publish {

// Reads go through the portable core's byte-order loads; only the string view is adapted.
[[nodiscard]] inline std::span<const std::uint8_t> asBytes(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

[[nodiscard]] inline std::uint16_t loadLe16At(std::string_view bytes, std::size_t at) {
  return loadLe16(asBytes(bytes), at);
}

[[nodiscard]] inline std::uint32_t loadLe32At(std::string_view bytes, std::size_t at) {
  return loadLe32(asBytes(bytes), at);
}

inline void storeLe16At(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void storeLe32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  storeLe16At(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  storeLe16At(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace qolu::publish
