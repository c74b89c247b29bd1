// The PE inspection on arbitrary bytes: every outcome must be an error value or an acceptance,
// with no out-of-bounds access, overflow or oversized allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "portable/core/build_info_record.h"
#include "portable/core/client_image.h"
#include "portable/core/pe_image.h"
#include "portable/core/random_access_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qolu::MemoryReader reader(std::span<const std::uint8_t>(data, size));
  (void)qolu::inspectClientImage(reader);
  // The record search also on images that the rules refuse before reaching it.
  if (qolu::Result<qolu::PeImage> image = qolu::parsePeImage(reader)) {
    (void)qolu::hasBuildInfoRecord(reader, *image);
  }
  return 0;
}
