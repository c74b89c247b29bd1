// A sequential source of bytes: a download body, an in-memory image, a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "portable/core/error.h"

namespace qolu {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes; 0 means the source has ended. May block.
  [[nodiscard]] virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace qolu
