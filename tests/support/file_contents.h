// Whole-file reads and writes for setting up and checking tests, done through the standard
// library so that a check never relies on the code it checks. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qolu::test {

// The file's bytes; nullopt when it cannot be opened.
[[nodiscard]] std::optional<std::string> readFile(const std::string& path);
// Creates or replaces the file with `bytes`; false when that fails.
[[nodiscard]] bool writeFile(const std::string& path, std::string_view bytes);
// The names in a folder, sorted; empty when it cannot be listed.
[[nodiscard]] std::vector<std::string> listNames(const std::string& dir);

}  // namespace qolu::test
