// A small file rewritten in place by several processes in turn: each writer holds an exclusive
// byte-range lock over the whole file while it replaces the content, so the file always ends as
// the complete content of one writer, and readers that take a shared lock see one whole content.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "portable/core/error.h"

namespace qolu::win {

// How long a writer waits for another writer (or a locking reader) to let go of the file.
inline constexpr std::chrono::seconds kRewriteLockWait{2};
inline constexpr std::chrono::milliseconds kRewriteLockRetry{20};

// Opens or creates `path` (read and write sharing, so a reader may keep it open), takes the
// exclusive lock over the whole file, writes `bytes` from offset 0, padded with spaces to the old
// length where that was longer, cuts the file after `bytes` and unlocks. Blocks while the lock is
// held elsewhere, up to kRewriteLockWait, then fails with ERROR_LOCK_VIOLATION. No part file: the
// content is replaced in the file itself. A process that ends between the write and the cut
// leaves `bytes` followed by spaces only, never a piece of the old content.
[[nodiscard]] Status rewriteUnderLock(const std::string& path, std::span<const std::uint8_t> bytes);

// Reads the whole of a file under a shared lock over it, waiting for a writer as above: the
// content that one rewriteUnderLock left, never one in the middle of a rewrite.
[[nodiscard]] Result<std::string> readUnderLock(const std::string& path);

}  // namespace qolu::win
