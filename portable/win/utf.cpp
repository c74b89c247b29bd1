#include "portable/win/utf.h"

#include "portable/core/wtf8.h"
#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"

namespace qolu::win {

// wchar_t is 16 bits wide under Windows, so a wide string and a UTF-16 string share their layout.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

Result<std::wstring> toUtf16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return fail(windowsError(ERROR_INVALID_PARAMETER));
  }
  const std::u16string wide = utf16FromWtf8(text);
  return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
}

std::string fromUtf16(std::wstring_view text) {
  return wtf8FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace qolu::win
