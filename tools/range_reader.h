// A part of another reader, read as a whole of its own: the seed inside a launcher file.
#pragma once

#include <algorithm>

#include "portable/core/random_access_reader.h"

namespace qolu::publish {

class RangeReader final : public RandomAccessReader {
 public:
  // `size` bytes of `inner` from `offset` on; the caller makes sure they lie in it.
  RangeReader(RandomAccessReader& inner, std::uint64_t offset, std::uint64_t size)
      : inner_(inner), offset_(offset), size_(size) {}

  Result<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    if (offset >= size_) return std::size_t{0};
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset));
    return inner_.readAt(offset_ + offset, buffer.first(count));
  }
  std::uint64_t size() const override { return size_; }

 private:
  RandomAccessReader& inner_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

}  // namespace qolu::publish
