// Streaming SHA-256 (libgcrypt, which takes the CPU's SHA extensions where present).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qolu {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything added; the object must not be used afterwards.
  [[nodiscard]] std::array<std::uint8_t, 32> finish();

 private:
  void* state_;
};

// The 64 lower-case hexadecimal digits of SHA-256 over `bytes`.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

}  // namespace qolu
