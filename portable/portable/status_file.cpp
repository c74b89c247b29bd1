#include "portable/portable/status_file.h"

#include <cstdint>
#include <span>

#include "portable/update/cache_root_files.h"
#include "portable/update/store.h"
#include "portable/win/environment.h"
#include "portable/win/locked_rewrite.h"

namespace qolu::launcher {

void writeStatus(const std::string& cacheRoot, std::string_view text) {
  const std::string line = win::localTimestamp() + "  " + std::string(text) + "\r\n";
  // Written in place rather than by atomic replacement: a person may keep the file open in an
  // editor, which a rename could not replace, and a part file would be one more file in the
  // cache root. Two launchers may write at once (one's check, another's notice); the rewrite's
  // lock lets them write one after the other, so the file ends as one whole line of one of them.
  // A failed write must not disturb the run.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  static_cast<void>(
      win::rewriteUnderLock(joinPath(cacheRoot, std::string(kStatusFileName)), bytes));
}

}  // namespace qolu::launcher
