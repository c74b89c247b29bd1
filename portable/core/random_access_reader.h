// Reading bytes at absolute offsets: an open file, or an image held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "portable/core/error.h"

namespace qolu {

class RandomAccessReader {
 public:
  virtual ~RandomAccessReader() = default;
  // Reads up to buffer.size() bytes starting at `offset`; fewer only when the data ends first, 0
  // at or past its end. An error is the source's own (a platform read error). May block.
  [[nodiscard]] virtual Result<std::size_t> readAt(std::uint64_t offset,
                                                   std::span<std::uint8_t> buffer) = 0;
  // The number of bytes that can be read.
  [[nodiscard]] virtual std::uint64_t size() const = 0;
};

// A reader over bytes in memory; the bytes are not copied and must outlive the reader.
class MemoryReader final : public RandomAccessReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset,
                                           std::span<std::uint8_t> buffer) override;
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Fills the whole buffer from `offset`, calling readAt as often as it takes. False when the data
// ends before the buffer is full; an error is the reader's.
[[nodiscard]] Result<bool> readExactly(RandomAccessReader& reader, std::uint64_t offset,
                                       std::span<std::uint8_t> buffer);

}  // namespace qolu
