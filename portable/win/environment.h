// What the launcher reads from its process environment.
#pragma once

#include <optional>
#include <string>

#include "portable/core/error.h"

namespace qolu::win {

// An environment variable's value (UTF-8); nullopt when unset.
[[nodiscard]] std::optional<std::string> environmentVariable(const std::string& name);
// The user's temporary-files folder as Windows reports it (GetTempPath2W, else GetTempPathW).
[[nodiscard]] Result<std::string> temporaryFolder();
// The process's own command line (GetCommandLineW), as UTF-8 that keeps an unpaired surrogate
// (WTF-8, see utf.h), so that every argument reaches a child unchanged.
[[nodiscard]] std::string processCommandLine();
// The full path of the running program's own executable (GetModuleFileNameW), as UTF-8.
[[nodiscard]] Result<std::string> programPath();
// The local wall-clock time as "YYYY-MM-DD hh:mm:ss".
[[nodiscard]] std::string localTimestamp();

}  // namespace qolu::win
