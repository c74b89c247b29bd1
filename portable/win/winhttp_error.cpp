#include "portable/win/winhttp_error.h"

#include <iterator>
#include <string>

#include "portable/win/utf.h"
#include "portable/win/windows_error.h"
#include "portable/win/winhttp_api.h"

namespace qolu::win {

namespace {

bool isWinHttpCode(std::uint32_t code) {
  return code >= WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 1000;
}

// The text of `code` in winhttp.dll's message table; empty when the module has none (Wine's
// winhttp.dll carries no message table).
std::string moduleMessage(std::uint32_t code) {
  const HMODULE module = GetModuleHandleW(L"winhttp.dll");
  if (module == nullptr) return {};
  wchar_t text[512];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                     text, static_cast<DWORD>(std::size(text)), nullptr);
  std::wstring_view message(text, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
    message.remove_suffix(1);
  }
  return fromUtf16(message);
}

}  // namespace

Error winhttpError(std::uint32_t code) {
  if (isWinHttpCode(code)) {
    std::string text = moduleMessage(code);
    if (!text.empty()) return Error::windows(code, std::move(text));
  }
  return windowsError(code);
}

}  // namespace qolu::win
