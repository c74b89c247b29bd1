// The high-resolution performance counter, for timestamps that two processes can compare.
#pragma once

#include <cstdint>

namespace qolu::win {

// QueryPerformanceCounter: a tick count on one clock shared by every process of the machine.
[[nodiscard]] std::int64_t performanceCounter();
// QueryPerformanceFrequency: ticks per second, fixed at boot.
[[nodiscard]] std::int64_t performanceFrequency();

}  // namespace qolu::win
