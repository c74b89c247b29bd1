#include "portable/win/utf.h"

#include <climits>

#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

Result<std::wstring> toUtf16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.size() > INT_MAX) {
    return fail(windowsError(ERROR_INVALID_PARAMETER));
  }
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) {
    const DWORD code = GetLastError();
    return fail(windowsError(code));
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length) != length) {
    const DWORD code = GetLastError();
    return fail(windowsError(code));
  }
  return wide;
}

std::string fromUtf16(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace qolu::win
