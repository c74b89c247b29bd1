#include "portable/portable/status_file.h"

#include <cstdint>
#include <span>

#include "portable/update/store.h"
#include "portable/win/environment.h"
#include "portable/win/file.h"

namespace qolu::launcher {

void writeStatus(const std::string& cacheRoot, std::string_view text) {
  const std::string line = win::localTimestamp() + "  " + std::string(text) + "\r\n";
  // The file is for people only and nothing reads it back, so it is written in place: a torn
  // line after a crash costs nothing, and a failed write must not disturb the run.
  auto file = win::createOrTruncate(joinPath(cacheRoot, std::string(kStatusFileName)));
  if (!file) return;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  static_cast<void>(file->writeAll(bytes));
  static_cast<void>(file->close());
}

}  // namespace qolu::launcher
