// The one way state files of the cache root are written: a part file in the target's folder,
// written, flushed, closed and renamed over the target.
#pragma once

#include <functional>
#include <string>

#include "portable/core/error.h"
#include "portable/win/file.h"

namespace qolu {

using WriteStep = std::function<Status(win::File& partFile, const std::string& partPath)>;

// No error means the target now holds exactly what `write` wrote. The part file
// ".qolu-<random>.part" is removed on every return.
//
// What this guarantees: a reader of the target sees its old content or the new one, whole,
// because MoveFileExW replaces the name in one step, and the data was flushed before the rename.
// What it does not: the rename itself is not flushed, so after a power loss the target may still
// hold the old content; and a target held open without delete sharing cannot be replaced at all
// (the rename fails and the target keeps its old content).
[[nodiscard]] Status atomicFile(const std::string& dir, const std::string& target,
                                const WriteStep& write);

using CheckStep = std::function<Status(win::File& file)>;

// atomicFile whose result stays held for a start, with `check` run on the part file before the
// rename. The returned handle holds the target (win::openLockedForReading: nobody can write to
// it, rename it or delete it while it is open) and the target holds the very bytes that `check`
// read, which therefore reads each byte once. The target only ever receives a file that passed
// `check`. The same guarantees and limits as atomicFile otherwise; the part file is removed on
// every error.
[[nodiscard]] Result<win::File> atomicFileHeld(const std::string& dir, const std::string& target,
                                               const WriteStep& write, const CheckStep& check);

// Writes `bytes` to `target` through atomicFile in `dir`.
[[nodiscard]] Status atomicWrite(const std::string& dir, const std::string& target,
                                 std::string_view bytes);

}  // namespace qolu
