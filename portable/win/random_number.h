// The system's non-cryptographic source of random 32-bit numbers (part-file names).
#pragma once

#include <cstdint>
#include <optional>

namespace qolu::win {

// A uniformly distributed 32-bit number. Thread-safe. Seeded once per process from the system's
// entropy, the clock and the process id, so two processes started together draw different
// sequences.
[[nodiscard]] std::uint32_t randomNumber();

#ifdef QOLU_FAULT_INJECTION
// Test-build seams: restart the sequence from `seed`, so a test knows the names to come; or make
// every draw give `value` (nullopt: back to the sequence).
void seedRandomNumbers(std::uint32_t seed);
void repeatRandomNumber(std::optional<std::uint32_t> value);
#endif

}  // namespace qolu::win
