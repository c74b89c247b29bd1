// Waiting for a condition over a folder's files that another process brings about, woken by the
// folder's change notifications instead of looking again and again.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::test {

// Blocks until `holds()` is true, asking it again each time a name in `folder` (not below it) is
// created, renamed or removed, or a file's size or write time changes, and after each second
// without a change; a second look that finds it true says so on standard error, since a change
// notification should have come first. An error naming `what` when it is still false after
// `limit`, or when the folder cannot be watched.
// Windows documents that it notices a size or write-time change only once the data reaches the
// disk, which its cache writes within seconds: a file rewritten in place (the status file) may
// wake the wait that much later there, and a new name or a rename at once. Under Wine 8 every
// change wakes it at once.
[[nodiscard]] Status waitForFolder(const std::string& folder, const std::function<bool()>& holds,
                                   std::chrono::milliseconds limit, std::string_view what);

}  // namespace qolu::test
