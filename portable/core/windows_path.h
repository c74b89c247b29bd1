// Lexical Windows path handling: cleaning, the absolute test, relative paths ignoring letter
// case, and the temporary-folder test of the cache root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qolu {

// Collapses repeated separators, drops "." components, lets ".." remove the component before
// it, turns "/" into "\", and leaves no trailing separator (except after a drive root "C:\").
[[nodiscard]] std::string cleanWindowsPath(std::string_view path);

// A drive letter, a colon and a root backslash, or a UNC or device path (two leading separators).
[[nodiscard]] bool isAbsoluteWindowsPath(std::string_view path);

// The relative path from `base` to `target`, comparing components without regard to letter
// case; nullopt when the volumes differ or only one of the two is rooted.
[[nodiscard]] std::optional<std::string> relativeWindowsPath(std::string_view base,
                                                             std::string_view target);

// True when `root` is the temporary folder itself or lies inside it. `tempFolder` is as Windows
// reports it (a trailing backslash is removed unless it is a drive root).
[[nodiscard]] bool isInsideTemporaryFolder(std::string_view tempFolder, std::string_view root);

}  // namespace qolu
