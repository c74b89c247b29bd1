// Errors of the platform as values: the system's own message for a Windows error code, with the
// code attached so that callers can recognise it by name (isMissing() and its neighbours).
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

// The Windows error codes that callers and tests tell apart, by their winerror.h names, so that
// code outside this folder needs no <windows.h> to name them (windows_error.cpp checks the values).
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;  // also: deleting a running executable
inline constexpr std::uint32_t kErrorWriteFault = 29;   // also: the test build's injected fault
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorWinHttpTimeout = 12002;  // an exchange ran out of its time
// The response headers exceeded their bound.
inline constexpr std::uint32_t kErrorWinHttpHeaderSizeOverflow = 12182;

// Predicates over an error and what it wraps: each is true when Error::windowsCode() is the code
// it names. The Windows errors that an operation's caller acts on are tested through these.
//
// The file or its directory does not exist (kErrorFileNotFound or kErrorPathNotFound).
[[nodiscard]] bool isMissing(const Error& error);
[[nodiscard]] bool isFileNotFound(const Error& error);
[[nodiscard]] bool isPathNotFound(const Error& error);
// The file is in use in a way the access conflicts with: a lock file held by another process, a
// file opened without the sharing this access needs.
[[nodiscard]] bool isSharingViolation(const Error& error);
// Also what replacing or deleting a running executable, or a file held open without delete
// sharing, fails with.
[[nodiscard]] bool isAccessDenied(const Error& error);
// An exclusive creation found the name taken.
[[nodiscard]] bool isFileExists(const Error& error);

}  // namespace qolu::win
