// The store's HTTP client over WinHTTP: the system's proxy settings and TLS, one asynchronous
// session shared by every exchange, no redirects, no cookies, no content decoding.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "portable/win/header_memory_bound.h"
#include "portable/win/winhttp_api.h"
#include "portable/win/winhttp_client.h"
#include "portable/win/winhttp_dependencies.h"
#include "portable/win/winhttp_error.h"
#include "portable/win/winhttp_exchange.h"

namespace qolu {

namespace {

constexpr wchar_t kUserAgent[] = L"QoluTolvo";

// Windows' defaults, set on the session so that they hold whatever a system's defaults are: at
// most 64 KiB of response headers, and at most 64 KiB of a body left unread drained before the
// connection is reused (a feed's answers other than 200 are closed unread).
constexpr DWORD kMaxResponseHeaders = 64 * 1024;
constexpr DWORD kMaxDrain = 64 * 1024;

// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY (Windows 8.1 and later) follows the user's proxy settings,
// auto-configuration included; older systems refuse it, and then the default proxy applies.
win::UniqueInternetHandle openSessionHandle() {
  win::UniqueInternetHandle session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                                WINHTTP_FLAG_ASYNC));
  if (session) return session;
  session.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  return session;
}

Result<win::SharedSession> openSession() {
  win::loadSessionDependencies();
  auto session = openSessionHandle();
  if (!session) {
    const DWORD code = GetLastError();
    return fail(win::winhttpError(code));
  }
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) {
    const DWORD code = GetLastError();
    return fail(win::winhttpError(code));
  }
  // Decoding is off by default; it is switched off explicitly so that bodies always arrive as
  // sent. A system without the option has no decoding to switch off, so its refusal is ignored.
  DWORD decoding = 0;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_DECOMPRESSION, &decoding, sizeof decoding);
  // Wine 8 refuses both options (ERROR_WINHTTP_INVALID_OPTION) and keeps every header line a
  // server sends; the exchange then bounds the headers itself (header_memory_bound.h).
  DWORD headers = kMaxResponseHeaders;
  const bool boundsHeaders =
      WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headers,
                       sizeof headers) != FALSE;
  DWORD drain = kMaxDrain;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_RESPONSE_DRAIN_SIZE, &drain, sizeof drain);
  return std::make_shared<const win::Session>(win::Session{std::move(session), boundsHeaders});
}

// The session is opened at the first exchange, not when the client is made: the launcher makes
// its client before it starts the client application, and opening a session loads winhttp.dll
// (delay-loaded in the launcher) with everything it imports, which the start need not wait for.
class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::chrono::milliseconds limit) : limit_(limit) {}

  [[nodiscard]] Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                                         std::stop_token cancel) override {
    std::call_once(opened_, [this] {
      // Opening a session allocates as an exchange does (see header_memory_bound.h).
      const win::ExchangeInFlight opening;
      session_ = openSession();
    });
    // A session that could not be opened fails every exchange with the reason.
    const Result<win::SharedSession>& session = *session_;
    if (!session) return fail(session.error());
    return win::exchange(*session, url, headers, std::move(cancel), limit_);
  }

 private:
  std::chrono::milliseconds limit_;
  std::once_flag opened_;
  std::optional<Result<win::SharedSession>> session_;  // set once, by the first exchange
};

}  // namespace

std::shared_ptr<HttpClient> HTTPClient() { return HTTPClient(kExchangeLimit); }

std::shared_ptr<HttpClient> HTTPClient(std::chrono::milliseconds limit) {
  return std::make_shared<WinHttpClient>(limit);
}

}  // namespace qolu
