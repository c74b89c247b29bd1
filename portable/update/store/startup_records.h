// Startup-failure counters and the last-normal record.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "portable/core/error.h"
#include "portable/update/store.h"
#include "portable/update/store/atomic_file.h"
#include "portable/win/held_file.h"

namespace qolu {

inline constexpr std::chrono::seconds kStartupWindow{30};

// 1 for exactly "1\n", 2 for exactly "2\n", else 0 (also when unreadable or held).
[[nodiscard]] int failureCount(const Store& store, const Release& release);
// failureCount, or the read's error while another process holds the counter (ReceiptRead::Held):
// a held counter may read 2, so it is never taken for 0.
[[nodiscard]] Result<int> readFailureCount(const Store& store, const Release& release);
// The bytes of "last-normal.txt" whatever the read error (empty when missing).
[[nodiscard]] std::string lastNormalReceipt(const Store& store);
// lastNormalReceipt, or the read's error while another process holds the record.
[[nodiscard]] Result<std::string> readLastNormal(const Store& store);
// Revision above the seed's and a failure count above 1; also while the counter is held, since it
// may then read 2: a release is started or staged only once it is known not to be barred.
[[nodiscard]] bool StartupBlocked(const Store& store, const Release& release);
// StartupBlocked, or nullopt while the counter is held: for pruning, which leaves such a release
// as it is rather than take it for barred or not.
[[nodiscard]] std::optional<bool> startupBlockedIfKnown(const Store& store,
                                                        const Release& release);

// Part files that exit recording writes ahead of RecordExit, outside the startup lock, with what
// it expects RecordExit to write: the counter's new content or the last-normal record's. A
// scanner's hold on a new file then falls on them while nothing waits for the lock. RecordExit
// installs one whose bytes are what it writes, and writes afresh otherwise (another launcher
// recorded in between).
struct ExitRecordDraft {
  std::optional<PreparedFile> Counter;
  std::optional<PreparedFile> LastNormal;

  // Waits until no other process holds the prepared part files or the files they replace.
  void settle(const Store& store, const Release& release, const win::HoldWait& wait) const;
};
// The draft for a run as RecordExit would record it now, from reads without the lock. Parts that
// cannot be written are left out.
[[nodiscard]] ExitRecordDraft draftExitRecord(const Store& store, const Release& release,
                                              std::chrono::nanoseconds elapsed,
                                              std::int64_t exitCode);
// Records one run: a startup failure (non-zero exit within 30 s) raises the counter; any other
// run deletes it, and an exit with code 0 updates the last-normal record. The caller holds the
// startup lock: reading, raising and writing a counter is not atomic as a whole, only each
// file's replacement is.
// Its renames and the counter's deletion wait per `wait` while another process holds a file; a
// held counter is not read as 0 but fails the recording with the read's error. `draft`, when
// given, supplies part files written ahead.
[[nodiscard]] Status RecordExit(const Store& store, const Release& release,
                                std::chrono::nanoseconds elapsed, std::int64_t exitCode,
                                const win::HoldWait& wait = {}, ExitRecordDraft* draft = nullptr);

}  // namespace qolu
