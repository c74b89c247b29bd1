#include "portable/win/performance_counter.h"

#include "portable/win/windows_api.h"

namespace qolu::win {

// Both calls cannot fail on Windows XP and later, so their BOOL result carries no information.
std::int64_t performanceCounter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

std::int64_t performanceFrequency() {
  LARGE_INTEGER value{};
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}

}  // namespace qolu::win
