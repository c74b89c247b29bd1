#include "portable/win/fault_injection.h"

#ifdef QOLU_FAULT_INJECTION

#include <atomic>

namespace qolu::win::faults {

namespace {

// Atomics, because the store's operations may run on the launch thread and the background task
// at once, and a test may run several writers.
std::atomic<std::uint64_t> failingOperation{0};
std::atomic<std::uint64_t> operationsSeen{0};

}  // namespace

void failOperation(std::uint64_t n) {
  failingOperation.store(0);
  operationsSeen.store(0);
  failingOperation.store(n);
}

std::uint64_t operationCount() { return operationsSeen.load(); }

bool shouldFail() {
  const std::uint64_t seen = operationsSeen.fetch_add(1) + 1;
  const std::uint64_t target = failingOperation.load();
  return target != 0 && seen == target;
}

}  // namespace qolu::win::faults

#endif  // QOLU_FAULT_INJECTION
