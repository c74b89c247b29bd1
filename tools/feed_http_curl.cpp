// check's HTTP client on the host: libcurl's multi interface, set up as the launcher's WinHTTP
// client is (HTTP/1.1, no redirects followed, no content decoding, no cookies, the system's
// trust store and the proxy of the environment, one total limit per exchange), with the body read
// as it arrives so that a large executable is never held whole.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "tools/curl_library.h"
#include "tools/feed_http.h"

namespace qolu::publish {
namespace {

// The loaded library; CurlClient::get loads it before it makes the first exchange.
const CurlLibrary& curl() { return **curlLibrary(); }

constexpr long kExchangeLimitMs = 300'000;
constexpr int kPollMs = 100;  // the longest wait before the cancellation signal is looked at
constexpr char kUserAgent[] = "QoluTolvo";

struct Words {
  CURLcode Code;
  std::string_view Text;
};

constexpr Words kWords[] = {
    {CURLE_COULDNT_RESOLVE_HOST, "the server's name does not resolve"},
    {CURLE_COULDNT_RESOLVE_PROXY, "the proxy's name does not resolve"},
    {CURLE_COULDNT_CONNECT, "no connection to the server could be made"},
    {CURLE_OPERATION_TIMEDOUT, "the exchange did not end within a launcher's limit of 300 seconds"},
    {CURLE_PEER_FAILED_VERIFICATION,
     "the server's certificate is one this system does not trust (a test CA, a missing "
     "intermediate certificate, an expired certificate or one for another name)"},
    {CURLE_SSL_CONNECT_ERROR, "no TLS connection could be made with the server"},
    {CURLE_GOT_NOTHING, "the server closed the connection without an answer"},
    {CURLE_RECV_ERROR, "the connection to the server broke off"},
    {CURLE_SEND_ERROR, "the connection to the server broke off"},
    {CURLE_PARTIAL_FILE,
     "the connection ended before the body that the server declared was complete"},
};

// A failure in plain words, with libcurl's own text after it.
Error curlError(CURLcode code, const char* detail) {
  const std::string own = detail != nullptr && *detail != '\0' ? detail : curl().EasyStrerror(code);
  for (const Words& words : kWords) {
    if (words.Code == code) return Error::message(std::string(words.Text) + " (curl: " + own + ")");
  }
  return Error::message("no answer from the server (curl: " + own + ")");
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl().EasyCleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl().MultiCleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().SlistFreeAll(list); }
};

// One GET in progress: the response headers first, then the body piece by piece.
class CurlExchange final : public ByteSource {
 public:
  CurlExchange() : multi_(curl().MultiInit()), easy_(curl().EasyInit()) {}
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;
  ~CurlExchange() override {
    if (added_) curl().MultiRemoveHandle(multi_.get(), easy_.get());
  }

  Status start(const std::string& url, const HttpHeaders& headers, std::stop_token cancel) {
    if (!multi_ || !easy_) return fail("libcurl could not start an exchange");
    cancel_ = std::move(cancel);
    for (const auto& [name, value] : headers) {
      curl_slist* more = curl().SlistAppend(requestHeaders_.get(), (name + ": " + value).c_str());
      if (more == nullptr) return fail("libcurl could not start an exchange");
      requestHeaders_.release();
      requestHeaders_.reset(more);
    }
    CURL* easy = easy_.get();
    curl().EasySetopt(easy, CURLOPT_URL, url.c_str());
    curl().EasySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().EasySetopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl().EasySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl().EasySetopt(easy, CURLOPT_HTTPHEADER, requestHeaders_.get());
    curl().EasySetopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl().EasySetopt(easy, CURLOPT_TIMEOUT_MS, kExchangeLimitMs);
    curl().EasySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().EasySetopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    curl().EasySetopt(easy, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
    curl().EasySetopt(easy, CURLOPT_HEADERDATA, this);
    curl().EasySetopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::onBody);
    curl().EasySetopt(easy, CURLOPT_WRITEDATA, this);
    if (curl().MultiAddHandle(multi_.get(), easy) != CURLM_OK) {
      return fail("libcurl could not start an exchange");
    }
    added_ = true;
    if (auto answered = pumpUntil([this] { return headersDone_; }); !answered) return answered;
    if (!headersDone_) return fail(curlError(result_, errorText_));
    return {};
  }

  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const HttpHeaders& headers() const { return responseHeaders_; }

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return std::size_t{0};
    if (auto more = pumpUntil([this] { return taken_ < pending_.size(); }); !more) {
      return fail(more.error());
    }
    if (taken_ == pending_.size()) {
      if (result_ != CURLE_OK) return fail(curlError(result_, errorText_));
      return std::size_t{0};
    }
    const std::size_t count = std::min(buffer.size(), pending_.size() - taken_);
    std::memcpy(buffer.data(), pending_.data() + taken_, count);
    taken_ += count;
    if (taken_ == pending_.size()) {
      pending_.clear();
      taken_ = 0;
    }
    return count;
  }

 private:
  // Runs the transfer until `done` holds or the transfer has ended.
  template <class Done>
  Status pumpUntil(Done done) {
    while (!done() && !finished_) {
      if (cancel_.stop_requested()) return fail(Error::cancelled());
      int running = 0;
      if (const CURLMcode code = curl().MultiPerform(multi_.get(), &running); code != CURLM_OK) {
        return fail(std::string("libcurl: ") + curl().MultiStrerror(code));
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl().MultiInfoRead(multi_.get(), &left)) {
          if (message->msg == CURLMSG_DONE) result_ = message->data.result;
        }
        finished_ = true;
        break;
      }
      if (done()) break;
      curl().MultiPoll(multi_.get(), nullptr, 0, kPollMs, nullptr);
    }
    return {};
  }

  // A status line starts a header block; the empty line ends it. Interim answers (1xx) are
  // followed by the real one, whose block counts.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<CurlExchange*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      exchange.responseHeaders_.clear();
    } else if (line.empty()) {
      long code = 0;
      curl().EasyGetinfo(exchange.easy_.get(), CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {
        exchange.status_ = static_cast<int>(code);
        exchange.headersDone_ = true;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      exchange.responseHeaders_.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(value));
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<CurlExchange*>(self)->pending_.append(data, size * count);
    return size * count;
  }

  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> requestHeaders_;
  bool added_ = false;
  std::stop_token cancel_;
  char errorText_[CURL_ERROR_SIZE] = {};
  bool headersDone_ = false;
  int status_ = 0;
  HttpHeaders responseHeaders_;
  std::string pending_;  // received body bytes not yet read, from taken_ on
  std::size_t taken_ = 0;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
};

class CurlClient final : public HttpClient {
 public:
  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                           std::stop_token cancel) override {
    if (auto library = curlLibrary(); !library) return fail(library.error());
    auto exchange = std::make_unique<CurlExchange>();
    if (auto started = exchange->start(url, headers, std::move(cancel)); !started) {
      return fail(started.error());
    }
    HttpResponse response;
    response.Status = exchange->status();
    response.Headers = exchange->headers();
    for (const auto& [name, value] : response.Headers) {
      if (name.size() == 14 && strncasecmp(name.c_str(), "Content-Length", 14) == 0) {
        response.ContentLength = value;
      }
    }
    response.Body = std::move(exchange);
    return response;
  }
};

}  // namespace

std::shared_ptr<HttpClient> feedHttpClient() { return std::make_shared<CurlClient>(); }

// The client's errors are worded already.
std::string noAnswerInWords(const Error& error) { return error.text(); }

}  // namespace qolu::publish
