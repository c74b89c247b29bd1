// A narrow test-build seam: the file services can be told to fail their N-th operation (create,
// write, flush, close, rename, delete, list). Compiled only when QOLU_FAULT_INJECTION is defined;
// the product build has no such hook.
#pragma once

#include <cstdint>

namespace qolu::win::faults {

#ifdef QOLU_FAULT_INJECTION
// Operations are counted from the next call on; the N-th one (1-based) fails with a Windows
// error; 0 disarms.
void failOperation(std::uint64_t n);
// Operations counted since the last failOperation() call.
[[nodiscard]] std::uint64_t operationCount();
// Called by each file service before it acts; true means "fail this one".
[[nodiscard]] bool shouldFail();
#else
[[nodiscard]] inline bool shouldFail() { return false; }
#endif

}  // namespace qolu::win::faults
