// The HTTP client of the store: one exchange per get, bound to a cancellation signal, with one
// total time limit that also covers reading the body. Redirects are never followed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "portable/core/byte_source.h"
#include "portable/core/error.h"

namespace qolu {

inline constexpr std::chrono::seconds kExchangeLimit{300};

// A response whose body is still open; destroying it closes the body.
struct HttpResponse {
  int Status = 0;
  std::optional<std::int64_t> ContentLength;  // the declared Content-Length, when sent
  std::unique_ptr<ByteSource> Body;           // reads fail with a cancellation or timeout error
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a GET with exactly `headers` beyond the client's defaults. An error means no response
  // arrived; once `cancel` is raised, connecting, waiting and reading end with an error that is,
  // or wraps, the cancellation error.
  [[nodiscard]] virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                                                 std::stop_token cancel) = 0;
};

// The product's client: system proxy settings and TLS, a 300-second limit per exchange. Making
// it opens no session (nor, in the launcher, whose winhttp.dll is delay-loaded, loads the DLL);
// the first get does.
[[nodiscard]] std::shared_ptr<HttpClient> HTTPClient();
// The same with a shorter limit, for tests.
[[nodiscard]] std::shared_ptr<HttpClient> HTTPClient(std::chrono::milliseconds limit);

}  // namespace qolu
