// Command lines from arbitrary bytes: splitting never fails, and quoting an argument vector
// always splits back into the same vector.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/command_line.h"

namespace {

// The input read as an argument vector: its pieces between line feeds (none for no input).
std::vector<std::string> argumentVector(std::string_view bytes) {
  std::vector<std::string> argv;
  if (bytes.empty()) return argv;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = bytes.find('\n', start);
    argv.emplace_back(bytes.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return argv;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The input as a command line: whatever it splits into must survive quoting unchanged.
  const std::vector<std::string> split = qolu::splitCommandLine(bytes);
  if (qolu::splitCommandLine(qolu::buildCommandLine(split)) != split) std::abort();

  const std::vector<std::string> argv = argumentVector(bytes);
  if (qolu::splitCommandLine(qolu::buildCommandLine(argv)) != argv) std::abort();
  return 0;
}
