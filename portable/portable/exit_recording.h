// Exit recording: after the client has ended, the run of a staged release is recorded in its
// startup-failure records under the startup lock, with a notice when it is now barred.
#pragma once

#include <chrono>
#include <cstdint>

#include "portable/update/release.h"
#include "portable/update/store.h"

namespace qolu::launcher {

// How long exit recording waits for another launcher to release the startup lock.
inline constexpr std::chrono::seconds kStartupLockWait{2};
inline constexpr std::chrono::milliseconds kStartupLockRetry{20};

// Records a run of `running` that lasted `elapsed` and ended with `exitCode`. Runs of the seed
// are not recorded. Blocks up to kExitHoldBudget while another process holds a record file open,
// then up to about two seconds while another launcher holds the startup lock, then gives up;
// every failure is silent. The status notice that the release is now barred is written under the lock too, so
// that it belongs to the record that caused it.
void noteExit(const Store& store, const Release& running, std::chrono::nanoseconds elapsed,
              std::int64_t exitCode);

}  // namespace qolu::launcher
