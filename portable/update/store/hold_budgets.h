// How long the store waits for a file that another process holds (a scanner, an indexer or a
// backup tool that opens each new or changed file for a moment), per phase of a launcher's run.
// Each is the budget of one win::HoldWait; only holds are waited for (win/held_file.h).
#pragma once

#include <chrono>

namespace qolu {

// Installing the seed, on the start's path, before the client runs. Scanners hold a new file for
// well under a second, a slow one for about two; five seconds survive a two-second hold with room
// for a second look at the same file, and bound the wait before the error box of a hold that
// never ends. Short pauses, so that the client starts soon after the hold ends.
inline constexpr auto kSeedHoldBudget = std::chrono::seconds{5};
inline constexpr auto kSeedHoldPause = std::chrono::milliseconds{100};

// A whole background check (staging's renames, pruning's and sweeping's deletions) shares one
// deadline. It runs beside the client, so a backup tool's longer hold can be waited out; once the
// client has ended the launcher is waiting for the check, so the wait then stops and a held file
// is left for the next check.
inline constexpr auto kCheckHoldBudget = std::chrono::seconds{15};
inline constexpr auto kCheckHoldPause = std::chrono::milliseconds{500};

// Exit recording waits for holds on its files before it takes the startup lock, since the client
// has ended and only the launcher's exit waits; under the lock it waits only briefly, so that
// another launcher that begins to wait for the lock as this one takes it still gets it before its
// two-second deadline.
inline constexpr auto kExitHoldBudget = std::chrono::seconds{4};
inline constexpr auto kExitLockedHoldBudget = std::chrono::seconds{1};
inline constexpr auto kExitHoldPause = std::chrono::milliseconds{50};
// A part file written ahead of exit recording counts as settled once no process has held it for
// this long: a scanner opens a new file a moment after it has been closed, and the rename under
// the lock should not meet that moment.
inline constexpr auto kDraftQuiet = std::chrono::milliseconds{100};

// A reader of a receipt, a counter or the last-normal record that finds the file held by a
// writer that shares no reading waits this long before it reports the file as held.
inline constexpr auto kReaderHoldBudget = std::chrono::seconds{1};
inline constexpr auto kReaderHoldPause = std::chrono::milliseconds{50};

}  // namespace qolu
