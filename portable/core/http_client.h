// The HTTP client as the store sees it: one exchange per get, bound to a cancellation signal,
// with one total time limit that also covers reading the body. Redirects are never followed.
// An interface without any OS call, so that the store uses it and the Windows services implement
// it (portable/win/winhttp_client.h) without either reaching the other.
#pragma once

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

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A response whose body is still open; destroying it closes the body.
struct HttpResponse {
  int Status = 0;
  // The Content-Length header as sent, undecoded: only the executable's download reads it, so a
  // malformed value on any other answer changes nothing. nullopt when not sent.
  std::optional<std::string> ContentLength;
  std::unique_ptr<ByteSource> Body;  // reads fail with a cancellation or timeout error
  // Every header line of the response, name and value as sent, in their order. The store reads
  // none of them; the publisher tool's check of a live feed reads them to say what a server
  // does wrong (a redirect's target, a content coding, a cache in front).
  HttpHeaders Headers;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a GET with exactly `headers` beyond the client's defaults. An error means no response
  // arrived; once `cancel` is raised, connecting, waiting and reading end with an error that is,
  // or wraps, the cancellation error.
  [[nodiscard]] virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                                                 std::stop_token cancel) = 0;
};

}  // namespace qolu
