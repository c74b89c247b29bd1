// Fixed-width integers stored in a byte sequence, little- or big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qolu {

// The `width` bytes (at most 8) at the start of `bytes` as an unsigned number; the span must hold
// them.
[[nodiscard]] inline std::uint64_t loadLittleEndian(std::span<const std::uint8_t> bytes,
                                                    std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

[[nodiscard]] inline std::uint64_t loadBigEndian(std::span<const std::uint8_t> bytes,
                                                 std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

[[nodiscard]] inline std::uint16_t loadLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(loadLittleEndian(bytes.subspan(at), 2));
}
[[nodiscard]] inline std::uint32_t loadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(loadLittleEndian(bytes.subspan(at), 4));
}
[[nodiscard]] inline std::uint64_t loadLe64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return loadLittleEndian(bytes.subspan(at), 8);
}

}  // namespace qolu
