// The product's HTTP client: HttpClient (portable/core/http_client.h) over WinHTTP, with the
// system's proxy settings and TLS, one asynchronous session shared by every exchange, no
// redirects, no cookies and no content decoding. The launcher makes it and hands it to the store.
#pragma once

#include <chrono>
#include <memory>

#include "portable/core/http_client.h"

namespace qolu {

inline constexpr std::chrono::seconds kExchangeLimit{300};

// The product's client, with a 300-second limit per exchange. Making it opens no session (nor,
// in the launcher, whose winhttp.dll is delay-loaded, loads the DLL); the first get does.
[[nodiscard]] std::shared_ptr<HttpClient> HTTPClient();
// The same with a shorter limit, for tests.
[[nodiscard]] std::shared_ptr<HttpClient> HTTPClient(std::chrono::milliseconds limit);

}  // namespace qolu
