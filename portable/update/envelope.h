// The outer record of a signed manifest (latest.json and every receipt file).
#pragma once

#include <cstdint>
#include <vector>

namespace qolu {

struct envelope {
  std::vector<std::uint8_t> Data;       // the signed bytes: the JSON text of one Release
  std::vector<std::uint8_t> Signature;  // Ed25519 signature, 64 bytes when well-formed
};

}  // namespace qolu
