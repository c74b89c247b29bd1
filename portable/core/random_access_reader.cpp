#include "portable/core/random_access_reader.h"

#include <algorithm>
#include <cstring>

namespace qolu {

Result<std::size_t> MemoryReader::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
  if (count != 0) std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

Result<bool> readExactly(RandomAccessReader& reader, std::uint64_t offset,
                         std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    Result<std::size_t> got = reader.readAt(offset + done, buffer.subspan(done));
    if (!got) return fail(got.error());
    if (*got == 0) return false;
    done += std::min(*got, buffer.size() - done);
  }
  return true;
}

}  // namespace qolu
