// check's HTTP client on Windows: the launcher's own, so that the answer is the one a launcher
// gets, through the same TLS, proxy and certificate checks of the system.
#include <cstdint>
#include <string_view>

#include "portable/win/winhttp_client.h"
#include "tools/feed_http.h"

namespace qolu::publish {
namespace {

struct Words {
  std::uint32_t Code;
  std::string_view Text;
};

// WinHTTP's error codes by value (winhttp.h: WINHTTP_ERROR_BASE, 12000, plus the number):
// Windows' headers belong to the Windows services, and the client's errors carry the code.
// Wine reports a chain that ends in an unknown CA as ERROR_WINHTTP_SECURE_CHANNEL_ERROR, where
// Windows reports ERROR_WINHTTP_SECURE_FAILURE or ERROR_WINHTTP_SECURE_INVALID_CA; all three are
// said to be about the certificate, the first with its other possible cause.
constexpr Words kWords[] = {
    {12007 /* ERROR_WINHTTP_NAME_NOT_RESOLVED */, "the server's name does not resolve"},
    {12029 /* ERROR_WINHTTP_CANNOT_CONNECT */, "no connection to the server could be made"},
    {12030 /* ERROR_WINHTTP_CONNECTION_ERROR */, "the connection to the server broke off"},
    {12002 /* ERROR_WINHTTP_TIMEOUT */, "the server did not answer in time"},
    {12182 /* ERROR_WINHTTP_HEADER_SIZE_OVERFLOW */,
     "the server's answer has more than 64 KiB of headers"},
    {12157 /* ERROR_WINHTTP_SECURE_CHANNEL_ERROR */,
     "no TLS connection could be made: most often the server's certificate is one this system "
     "does not trust (a test CA, a missing intermediate certificate)"},
    {12175 /* ERROR_WINHTTP_SECURE_FAILURE */,
     "the server's certificate is one this system does not trust"},
    {12045 /* ERROR_WINHTTP_SECURE_INVALID_CA */,
     "the server's certificate comes from a CA this system does not trust"},
    {12037 /* ERROR_WINHTTP_SECURE_CERT_DATE_INVALID */,
     "the server's certificate has expired or is not valid yet"},
    {12038 /* ERROR_WINHTTP_SECURE_CERT_CN_INVALID */,
     "the server's certificate is for another name"},
    {12169 /* ERROR_WINHTTP_SECURE_INVALID_CERT */, "the server's certificate is invalid"},
    {12170 /* ERROR_WINHTTP_SECURE_CERT_REVOKED */, "the server's certificate has been revoked"},
    {12057 /* ERROR_WINHTTP_SECURE_CERT_REV_FAILED */,
     "the revocation of the server's certificate cannot be checked"},
};

}  // namespace

std::shared_ptr<HttpClient> feedHttpClient() { return HTTPClient(); }

std::string noAnswerInWords(const Error& error) {
  if (const auto code = error.windowsCode()) {
    for (const Words& words : kWords) {
      if (words.Code == *code) return std::string(words.Text) + " (" + error.text() + ")";
    }
  }
  return "no answer from the server (" + error.text() + ")";
}

}  // namespace qolu::publish
