#include "portable/win/winhttp_error.h"

#include <iterator>
#include <string>
#include <string_view>

#include "portable/win/utf.h"
#include "portable/win/windows_error.h"
#include "portable/win/winhttp_api.h"

namespace qolu::win {

namespace {

bool isWinHttpCode(std::uint32_t code) {
  return code >= WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 1000;
}

// The failures an update check meets on an ordinary network: the feed's name, the connection, the
// time limit, TLS and the server's certificate. They end up in the status file, where people read
// them, so they are worded here in the product's language instead of taken from winhttp.dll's
// message table (which Wine's winhttp.dll does not have, and which Windows words in the system's
// language). Wine reports an untrusted certificate chain as ERROR_WINHTTP_SECURE_CHANNEL_ERROR,
// where Windows reports ERROR_WINHTTP_SECURE_FAILURE; both are worded.
struct OwnText {
  std::uint32_t Code;
  std::string_view Text;
};

constexpr OwnText kOwnTexts[] = {
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "无法解析更新服务器的名称"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "无法连接到更新服务器"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "与更新服务器的连接意外中断"},
    {ERROR_WINHTTP_TIMEOUT, "连接更新服务器超时"},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "更新服务器的响应头过长"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "无法与更新服务器建立安全连接"},
    {ERROR_WINHTTP_SECURE_FAILURE, "更新服务器的证书未通过验证"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "更新服务器的证书不受信任"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "更新服务器的证书已过期或尚未生效"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "更新服务器的证书与其名称不符"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "更新服务器的证书无效"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "更新服务器的证书已被吊销"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "无法检查更新服务器证书的吊销状态"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, "更新服务器的证书不能用于此用途"},
};

// Our own text for the code, followed by the code itself for whoever looks it up; empty for codes
// that keep the system's wording.
std::string ownText(std::uint32_t code) {
  for (const OwnText& own : kOwnTexts) {
    if (own.Code == code) return std::string(own.Text) + "（错误 " + std::to_string(code) + "）";
  }
  return {};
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
  if (std::string own = ownText(code); !own.empty()) return Error::windows(code, std::move(own));
  if (isWinHttpCode(code)) {
    std::string text = moduleMessage(code);
    if (!text.empty()) return Error::windows(code, std::move(text));
  }
  return windowsError(code);
}

}  // namespace qolu::win
