// The Unix path under Wine of a file of the tests' folders, for the tests that hand a path to a
// Unix program (Wine runs one whose path a process is created from).
#pragma once

#include <string>

namespace qolu::test {

// Wine's wine_get_unix_file_name of `path` (UTF-8); empty outside Wine or when it has none.
[[nodiscard]] std::string unixPathOf(const std::string& path);

}  // namespace qolu::test
