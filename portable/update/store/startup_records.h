// Startup-failure counters and the last-normal record.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "portable/core/error.h"
#include "portable/update/store.h"

namespace qolu {

inline constexpr std::chrono::seconds kStartupWindow{30};

// 1 for exactly "1\n", 2 for exactly "2\n", else 0 (also when unreadable).
[[nodiscard]] int failureCount(const Store& store, const Release& release);
// The bytes of "last-normal.txt" whatever the read error (empty when missing).
[[nodiscard]] std::string lastNormalReceipt(const Store& store);
// Revision above the seed's and a failure count above 1.
[[nodiscard]] bool StartupBlocked(const Store& store, const Release& release);
// Records one run: a startup failure (non-zero exit within 30 s) raises the counter; any other
// run deletes it, and an exit with code 0 updates the last-normal record. The caller holds the
// startup lock: reading, raising and writing a counter is not atomic as a whole, only each
// file's replacement is.
[[nodiscard]] Status RecordExit(const Store& store, const Release& release,
                                std::chrono::nanoseconds elapsed, std::int64_t exitCode);

}  // namespace qolu
