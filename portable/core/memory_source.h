// A ByteSource over bytes already in memory (the seed image compiled into the launcher).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "portable/core/byte_source.h"

namespace qolu {

class MemorySource final : public ByteSource {
 public:
  // The bytes must outlive the source; they are not copied.
  explicit MemorySource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), rest_.size());
    if (count > 0) std::memcpy(buffer.data(), rest_.data(), count);
    rest_ = rest_.subspan(count);
    return count;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace qolu
