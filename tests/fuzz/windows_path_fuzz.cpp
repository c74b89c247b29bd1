// Windows paths from arbitrary bytes: cleaning never fails and is stable (a cleaned path cleans
// to itself), and a path always lies inside itself by the temporary-folder test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "portable/core/windows_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The input holds two paths, split at the first line feed.
  const std::size_t split = bytes.find('\n');
  const std::string_view first = bytes.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? "" : bytes.substr(split + 1);

  const std::string cleaned = qolu::cleanWindowsPath(first);
  if (qolu::cleanWindowsPath(cleaned) != cleaned) std::abort();
  if (qolu::isAbsoluteWindowsPath(first) != qolu::isAbsoluteWindowsPath(cleaned)) std::abort();
  if (!qolu::isInsideTemporaryFolder(first, first)) std::abort();
  (void)qolu::relativeWindowsPath(first, second);
  (void)qolu::isInsideTemporaryFolder(first, second);
  return 0;
}
