// One GET over an asynchronous WinHTTP session, bound to a cancellation signal and a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "portable/core/error.h"
#include "portable/core/http_client.h"
#include "portable/win/winhttp_api.h"

namespace qolu::win {

// An open asynchronous session, shared by every exchange, and whether WinHTTP itself bounds the
// size of the response headers on it.
struct Session {
  UniqueInternetHandle Handle;
  bool BoundsHeaders = false;
};
using SharedSession = std::shared_ptr<const Session>;

// Sends a GET of `url` with exactly `headers` added, through `session` (opened with
// WINHTTP_FLAG_ASYNC), and returns once the response headers have arrived. The body stays open
// in the response. `limit` covers the whole exchange, from now to the last body byte; raising
// `cancel` ends connecting, waiting and reading at once with Error::cancelled(). Redirects and
// cookies are off for the request. Response headers beyond 64 KiB end the exchange with
// ERROR_WINHTTP_HEADER_SIZE_OVERFLOW.
[[nodiscard]] Result<HttpResponse> exchange(SharedSession session, const std::string& url,
                                            const HttpHeaders& headers, std::stop_token cancel,
                                            std::chrono::milliseconds limit);

}  // namespace qolu::win
