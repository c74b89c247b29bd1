// Errors of the platform as values: the system's own message for a Windows error code, with the
// code attached so that callers can recognise it (Error::windowsCode()).
#pragma once

#include <cstdint>
#include <string>

#include "portable/core/error.h"

namespace qolu::win {

// The system's message for `code` (FormatMessageW), as UTF-8 without the trailing line break.
[[nodiscard]] std::string windowsMessage(std::uint32_t code);

// The message for `code` from the message table of `module` (an HMODULE, such as winhttp.dll's),
// trimmed the same way; empty when the module has no text for it.
[[nodiscard]] std::string moduleMessage(void* module, std::uint32_t code);

// Error::windows(code, windowsMessage(code)).
[[nodiscard]] Error windowsError(std::uint32_t code);

// The failed result for a Windows error code, for `return failWindows(code);`.
[[nodiscard]] inline tl::unexpected<Error> failWindows(std::uint32_t code) {
  return fail(windowsError(code));
}

}  // namespace qolu::win
