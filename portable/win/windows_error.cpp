/*
 * Turns a Windows error code into text and wraps the two as an Error that the predicates at the
 * end recognise by code. Both message functions go through one FormatMessageW helper, which gives
 * an empty string on failure; only the system lookup replaces that with a numbered text. Nothing
 * here reads GetLastError, so the caller passes a code it has already saved.
 */
#include "portable/win/windows_error.h"

#include <string>

#include "portable/win/utf.h"
#include "portable/win/windows_api.h"
#include "portable/win/winhttp_api.h"

namespace qolu::win {

namespace {

// Frees the buffer that FormatMessageW allocates.
struct LocalBuffer {
  wchar_t* text = nullptr;
  LocalBuffer() = default;
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  ~LocalBuffer() { LocalFree(text); }
};

// FormatMessageW from the system (module null) or from a module's message table.
std::string formattedMessage(DWORD source, const void* module, std::uint32_t code) {
  LocalBuffer buffer;
  // Without IGNORE_INSERTS, a message with a placeholder such as %1 would be expanded from the
  // argument list, which is null here.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With ALLOCATE_BUFFER the text parameter receives a pointer, hence the address of `buffer.text`
  // behind a cast.
  const DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer.text), 0, nullptr);
  if (length == 0 || buffer.text == nullptr) return {};
  // Only a view into the buffer, so fromUtf16 must build its own string before `buffer` is freed
  // on return.
  std::wstring_view text(buffer.text, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  return fromUtf16(text);
}

}  // namespace

std::string windowsMessage(std::uint32_t code) {
  std::string text = formattedMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  // The system has no text for this code; the number is all there is to say.
  if (text.empty()) return "Windows error " + std::to_string(code);
  return text;
}

std::string moduleMessage(void* module, std::uint32_t code) {
  // FormatMessageW takes a null module to mean the running executable, whose table would be the
  // wrong one.
  if (module == nullptr) return {};
  return formattedMessage(FORMAT_MESSAGE_FROM_HMODULE, module, code);
}

Error windowsError(std::uint32_t code) { return Error::windows(code, windowsMessage(code)); }

static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorWriteFault == ERROR_WRITE_FAULT);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorFileExists == ERROR_FILE_EXISTS);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(kErrorWinHttpTimeout == ERROR_WINHTTP_TIMEOUT);
static_assert(kErrorWinHttpHeaderSizeOverflow == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);

bool isMissing(const Error& error) { return isFileNotFound(error) || isPathNotFound(error); }
bool isFileNotFound(const Error& error) { return error.windowsCode() == kErrorFileNotFound; }
bool isPathNotFound(const Error& error) { return error.windowsCode() == kErrorPathNotFound; }
bool isSharingViolation(const Error& error) {
  return error.windowsCode() == kErrorSharingViolation;
}
bool isAccessDenied(const Error& error) { return error.windowsCode() == kErrorAccessDenied; }
// Matches 80 alone: an error with kErrorAlreadyExists (183) gives false.
bool isFileExists(const Error& error) { return error.windowsCode() == kErrorFileExists; }

}  // namespace qolu::win
