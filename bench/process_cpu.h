// The CPU time this process has used so far, user and kernel together, for the benchmarks that
// report CPU time per MiB. Under Wine this leaves out the wineserver's own time, which the
// staging script measures from outside.
#pragma once

#include "portable/win/windows_api.h"

namespace qolu::bench {

inline double processCpuSeconds() {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  const auto ticks = [](FILETIME time) {
    return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 1e7;  // FILETIME counts 100 ns
}

}  // namespace qolu::bench
