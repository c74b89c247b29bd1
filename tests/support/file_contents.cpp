/*
 * Moves whole files between memory and disk as raw bytes and lists the names in a folder. Paths
 * pass through the UTF-8 helpers in both directions, and a failed open or write is reported
 * through the return value.
 */
#include "tests/support/file_contents.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/utf8_path.h"

namespace qolu::test {

namespace fs = std::filesystem;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so a write error that appears only at that point still
  // reaches the state returned below.
  out.close();
  return static_cast<bool>(out);
}

std::vector<std::string> listNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(pathFromUtf8(dir), error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(pathToUtf8(it->path().filename()));
  }
  // Directory iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qolu::test
