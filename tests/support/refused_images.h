// Well-formed PE images that are no client the launcher may run: offered by a hostile feed with
// a correct size and digest, each must be refused by the executable checks.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/pe_builder.h"

namespace qolu::test {

// An AMD64 PE32+ DLL.
[[nodiscard]] inline std::vector<std::uint8_t> dllImage() {
  PeShape shape;
  shape.Characteristics |= 0x2000;
  return buildPe(shape);
}

// A 32-bit x86 executable (PE32).
[[nodiscard]] inline std::vector<std::uint8_t> x86Image() {
  PeShape shape;
  shape.Machine = 0x014C;
  shape.OptionalHeaderMagic = 0x10B;
  return buildPe(shape);
}

}  // namespace qolu::test
