// The status file "update-status.txt" of the cache root: one line for people, telling what the
// last launcher over this cache root did about updates. The launcher never reads it back.
#pragma once

#include <string>
#include <string_view>

namespace qolu::launcher {

// Replaces the status file with one line: the local time as "YYYY-MM-DD hh:mm:ss", two spaces,
// `text` and CR LF, in UTF-8 without a byte-order mark. Written in place under a lock that other
// writers wait for (at most about two seconds); every error is ignored. A launcher that ends in
// the middle leaves the old line, or the new line followed by spaces up to the old line's length
// (win::rewriteUnderLock), never the new line with the end of the old one after it.
void writeStatus(const std::string& cacheRoot, std::string_view text);

}  // namespace qolu::launcher
