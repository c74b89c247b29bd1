#include "portable/win/winhttp_exchange.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "portable/core/content_length.h"
#include "portable/win/header_memory_bound.h"
#include "portable/win/utf.h"
#include "portable/win/windows_error.h"
#include "portable/win/winhttp_dependencies.h"
#include "portable/win/winhttp_error.h"

// Why asynchronous WinHTTP: a synchronous WinHttpSendRequest or WinHttpReadData cannot be
// interrupted everywhere (under Wine 8 a WinHttpCloseHandle from another thread does not end it;
// it returns when the server answers or its own time-out fires). In asynchronous mode each step
// only starts the work; this thread then waits for the step's completion, the cancellation
// signal or the deadline, and on the last two closes the request handle, which ends the exchange
// at once.
//
// The cancellation signal is polled during each wait rather than observed through a
// std::stop_callback: with MinGW-w64 GCC 12's libstdc++, destroying a stop_callback whose callback
// is running on the thread that raised the signal can block for ever (the wake-up of its
// completion semaphore gets lost), and an exchange ends exactly in that situation.

namespace qolu::win {

namespace {

using Clock = std::chrono::steady_clock;

// WinHttpReadData is never asked for more than this.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// What WinHTTP's callback threads share with the thread that waits for them. A callback may still
// arrive after the request handle has been closed (an abandoned step ends later), so WinHTTP holds
// a reference of its own through the handle's context value, released on
// WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, the last callback of a handle.
struct CallbackState {
  UniqueNullHandle completed;  // auto-reset: one asynchronous step has ended
  std::mutex mutex;
  DWORD status = 0;  // callback status of the step that ended last
  DWORD value = 0;   // bytes available or bytes read
  DWORD error = 0;   // for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  // WinHttpReadData fills this buffer, never the caller's: a read that ends after its wait was
  // abandoned then writes into memory that is still alive.
  std::vector<std::uint8_t> buffer;
};

using CallbackContext = std::shared_ptr<CallbackState>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* owner = reinterpret_cast<CallbackContext*>(context);
  if (owner == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete owner;
    return;
  }
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER) {
    // On the thread that goes on to connect and then to the TLS handshake, before either.
    loadConnectionDependencies();
    return;
  }
  CallbackState& state = **owner;
  {
    std::lock_guard lock(state.mutex);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        state.value = 0;
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state.value = *static_cast<const DWORD*>(info);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state.value = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        state.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
        break;
      default:
        return;
    }
    state.status = status;
  }
  SetEvent(state.completed.get());
}

constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                 WINHTTP_CALLBACK_FLAG_HANDLES |
                                 WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER;

// How long a wait runs before it looks at the cancellation signal again.
constexpr std::chrono::milliseconds kCancelPoll{20};

tl::unexpected<Error> failLast() {
  const DWORD code = GetLastError();
  return fail(winhttpError(code));
}

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;  // path and query
  bool secure = false;
};

Result<Target> crack(const std::string& url) {
  auto wide = toUtf16(url);
  if (!wide) return fail(wide.error());
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide->c_str(), 0, 0, &parts)) return failLast();
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  if (parts.lpszUrlPath != nullptr) target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) {
    target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  if (target.object.empty()) target.object = L"/";
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

// One request from its opening to its last body byte; the response body.
class Exchange final : public ByteSource {
 public:
  Exchange(SharedSession session, CallbackContext state, std::stop_token cancel,
           Clock::time_point deadline)
      : session_(std::move(session)),
        state_(std::move(state)),
        cancel_(std::move(cancel)),
        deadline_(deadline) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() override = default;

  [[nodiscard]] Status open(const Target& target, const HttpHeaders& headers,
                            std::chrono::milliseconds limit);
  [[nodiscard]] Status send();
  [[nodiscard]] Status receive();
  [[nodiscard]] Result<int> statusCode();
  [[nodiscard]] Result<std::optional<std::string>> contentLength();
  // Whether the response names a transfer coding (chunked), whatever it declares as its length.
  [[nodiscard]] bool hasTransferCoding();
  [[nodiscard]] HttpHeaders headerLines();
  // Lets read() ask for whole pieces (see there); off until the response is known to suit.
  void readWholePieces() { wholePieces_ = true; }
  [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  [[nodiscard]] bool cancelRaised() const { return cancel_.stop_requested(); }
  // Cancellation and the deadline, tested right before each step begins.
  [[nodiscard]] Status checkpoint();
  // Waits until the step under way ends; its value (bytes) on success. `headers`, when given,
  // ends the wait once the headers arriving have cost too much.
  [[nodiscard]] Result<DWORD> await(DWORD expected, HeaderMemoryBound* headers = nullptr);
  // Ends the exchange for good: closes the request, and every later call fails with `error`.
  [[nodiscard]] tl::unexpected<Error> abandon(Error error);
  [[nodiscard]] tl::unexpected<Error> abandonLast() {
    const DWORD code = GetLastError();
    return abandon(winhttpError(code));
  }

  ExchangeInFlight inFlight_;  // first: counted before anything of the exchange allocates
  SharedSession session_;
  CallbackContext state_;
  std::stop_token cancel_;
  Clock::time_point deadline_;
  UniqueInternetHandle connection_;
  UniqueInternetHandle request_;  // closed before the connection
  DWORD_PTR context_ = 0;         // WinHTTP's reference to state_, owned by the request handle
  std::optional<Error> failure_;
  std::optional<HeaderMemoryBound> headers_;  // from the request's sending to its headers' arrival
  // No received bytes wait inside WinHTTP: every byte that the last WinHttpQueryDataAvailable
  // announced has been read (see read()).
  bool drained_ = false;
  bool wholePieces_ = false;
  bool ended_ = false;
};

Status Exchange::open(const Target& target, const HttpHeaders& headers,
                      std::chrono::milliseconds limit) {
  connection_.reset(WinHttpConnect(session_->Handle.get(), target.host.c_str(), target.port, 0));
  if (!connection_) return abandonLast();
  const DWORD flags = target.secure ? WINHTTP_FLAG_SECURE : 0;
  request_.reset(WinHttpOpenRequest(connection_.get(), L"GET", target.object.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request_) return abandonLast();

  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                        sizeof features)) {
    return abandonLast();
  }
  // WinHTTP's own per-step time-outs would end a slow but steady exchange early; the exchange's
  // one deadline is the limit, so they are set no shorter than it.
  const int ms = static_cast<int>(std::min<std::int64_t>(limit.count(), INT_MAX));
  if (!WinHttpSetTimeouts(request_.get(), 0, ms, ms, ms)) return abandonLast();

  if (WinHttpSetStatusCallback(request_.get(), onStatus, kNotifications, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return abandonLast();
  }
  auto* owner = new CallbackContext(state_);
  context_ = reinterpret_cast<DWORD_PTR>(owner);
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context_, sizeof context_)) {
    const DWORD code = GetLastError();
    delete owner;
    context_ = 0;
    return abandon(winhttpError(code));
  }

  for (const auto& [name, value] : headers) {
    auto line = toUtf16(name + ": " + value);
    if (!line) return abandon(line.error());
    if (!WinHttpAddRequestHeaders(request_.get(), line->c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return abandonLast();
    }
  }
  return {};
}

Status Exchange::checkpoint() {
  if (failure_) return fail(*failure_);
  if (cancelRaised()) return abandon(Error::cancelled());
  if (Clock::now() >= deadline_) return abandon(winhttpError(ERROR_WINHTTP_TIMEOUT));
  std::lock_guard lock(state_->mutex);
  state_->status = 0;  // only the coming step's completion ends the next wait
  return {};
}

Result<DWORD> Exchange::await(DWORD expected, HeaderMemoryBound* headers) {
  for (;;) {
    if (cancelRaised()) return abandon(Error::cancelled());
    if (headers != nullptr && headers->exceeded()) {
      return abandon(winhttpError(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW));
    }
    const auto now = Clock::now();
    if (now >= deadline_) return abandon(winhttpError(ERROR_WINHTTP_TIMEOUT));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
    const auto wait = std::min(left, kCancelPoll);
    const DWORD woken =
        WaitForSingleObject(state_->completed.get(), static_cast<DWORD>(wait.count()));
    if (woken == WAIT_TIMEOUT) continue;  // the tests above decide
    if (woken != WAIT_OBJECT_0) return abandonLast();
    DWORD status = 0, value = 0, error = 0;
    {
      std::lock_guard lock(state_->mutex);
      status = state_->status;
      value = state_->value;
      error = state_->error;
    }
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      if (error == ERROR_WINHTTP_OPERATION_CANCELLED && cancelRaised()) {
        return abandon(Error::cancelled());
      }
      return abandon(winhttpError(error));
    }
    if (status == expected) return value;
  }
}

tl::unexpected<Error> Exchange::abandon(Error error) {
  request_.reset();
  connection_.reset();
  failure_ = error;
  return fail(std::move(error));
}

Status Exchange::send() {
  if (auto ready = checkpoint(); !ready) return ready;
  headers_.emplace(!session_->BoundsHeaders);
  if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, context_)) {
    return abandonLast();
  }
  // Wine 8 reads the response's headers before it reports the request sent, so their cost is
  // watched from here on.
  auto done = await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, &*headers_);
  if (!done) return fail(done.error());
  return {};
}

Status Exchange::receive() {
  if (auto ready = checkpoint(); !ready) return ready;
  if (!WinHttpReceiveResponse(request_.get(), nullptr)) return abandonLast();
  auto done = await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, &*headers_);
  if (!done) return fail(done.error());
  return {};
}

Result<int> Exchange::statusCode() {
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return abandonLast();
  }
  return static_cast<int>(code);
}

// The header's text only: it is decoded where it is used, for the executable's download.
Result<std::optional<std::string>> Exchange::contentLength() {
  DWORD size = 0;
  WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  const DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::optional<std::string>();
  if (code != ERROR_INSUFFICIENT_BUFFER) return abandon(winhttpError(code));
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                           WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return abandonLast();
  }
  text.resize(bytes / sizeof(wchar_t));
  return std::optional<std::string>(fromUtf16(text));
}

bool Exchange::hasTransferCoding() {
  DWORD size = 0;
  // Only the presence counts: a query without a buffer fails with ERROR_INSUFFICIENT_BUFFER when
  // the header is there and with ERROR_WINHTTP_HEADER_NOT_FOUND when it is not.
  WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  return GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND;
}

// The header lines as WinHTTP keeps them (WINHTTP_QUERY_RAW_HEADERS_CRLF: the status line, then
// one "Name: value" line each). Headers it cannot give are left out: nothing the exchange itself
// decides depends on them.
HttpHeaders Exchange::headerLines() {
  DWORD size = 0;
  WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                           WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  HttpHeaders lines;
  const std::string raw = fromUtf16(text);
  std::size_t at = raw.find("\r\n");  // past the status line
  while (at != std::string::npos && at + 2 < raw.size()) {
    const std::size_t start = at + 2;
    at = raw.find("\r\n", start);
    const std::string line = raw.substr(start, at == std::string::npos ? at : at - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    lines.emplace_back(line.substr(0, colon),
                       value == std::string::npos ? std::string() : line.substr(value));
  }
  return lines;
}

// Two kinds of read alternate. While WinHTTP may hold received bytes, it is asked how many
// (WinHttpQueryDataAvailable) and exactly those are taken, which completes without waiting for
// the server. Once they are all taken, the next read asks for a whole piece: WinHttpReadData
// completes when the piece is full or the body has ended (its documented behaviour, and Wine's),
// so a large piece costs one round trip through WinHTTP's worker instead of one per TLS record.
// The order matters under Wine 8: an asynchronous WinHttpReadData that finds any received bytes
// waiting runs on the calling thread until the piece is full, so against a server that stalls it
// would block this thread, and with it cancellation, until the receive time-out. With nothing
// waiting (Wine counts only bytes its own calls have received and decrypted) the read goes to
// WinHTTP's worker thread, and this thread stays free to notice cancellation and the deadline.
// On Windows an asynchronous read never blocks its caller, in either order. Whole pieces are
// asked for only from a body delimited by its Content-Length: in a chunked body Wine counts fewer
// of the bytes it holds as available (those of the current chunk), so "all taken" would not mean
// that nothing waits.
Result<std::size_t> Exchange::read(std::span<std::uint8_t> buffer) {
  if (failure_) return fail(*failure_);
  if (ended_ || buffer.empty()) return std::size_t{0};
  if (auto ready = checkpoint(); !ready) return fail(ready.error());
  std::size_t want = std::min(buffer.size(), kReadChunk);
  if (!drained_ || !wholePieces_) {
    if (!WinHttpQueryDataAvailable(request_.get(), nullptr)) return abandonLast();
    auto announced = await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE);
    if (!announced) return fail(announced.error());
    if (*announced == 0) {
      ended_ = true;
      return std::size_t{0};
    }
    if (auto ready = checkpoint(); !ready) return fail(ready.error());
    want = std::min<std::size_t>(want, *announced);
    drained_ = want == *announced;
  } else {
    drained_ = false;  // a full piece may leave received bytes behind
  }
  // Grown here, never while a read is under way: only the thread that reads starts a read.
  if (state_->buffer.size() < want) state_->buffer.resize(want);
  const auto asked = static_cast<DWORD>(want);
  if (!WinHttpReadData(request_.get(), state_->buffer.data(), asked, nullptr)) return abandonLast();
  auto got = await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE);
  if (!got) return fail(got.error());
  const DWORD count = std::min(*got, asked);
  if (count == 0) {
    ended_ = true;
    return std::size_t{0};
  }
  std::memcpy(buffer.data(), state_->buffer.data(), count);
  return static_cast<std::size_t>(count);
}

Result<CallbackContext> makeCallbackState() {
  auto state = std::make_shared<CallbackState>();
  state->completed.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!state->completed) return failLast();
  return state;
}

}  // namespace

Result<HttpResponse> exchange(SharedSession session, const std::string& url,
                              const HttpHeaders& headers, std::stop_token cancel,
                              std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  if (cancel.stop_requested()) return fail(Error::cancelled());
  auto target = crack(url);
  if (!target) return fail(target.error());
  auto state = makeCallbackState();
  if (!state) return fail(state.error());

  auto body = std::make_unique<Exchange>(std::move(session), std::move(*state), std::move(cancel),
                                         deadline);
  if (auto opened = body->open(*target, headers, limit); !opened) return fail(opened.error());
  if (auto sent = body->send(); !sent) return fail(sent.error());
  if (auto received = body->receive(); !received) return fail(received.error());
  auto status = body->statusCode();
  if (!status) return fail(status.error());
  auto length = body->contentLength();
  if (!length) return fail(length.error());

  HttpResponse response;
  response.Status = *status;
  response.ContentLength = *length;
  response.Headers = body->headerLines();
  // Only a length of decimal digits delimits the body; any other text is not even read as one.
  if (length->has_value() && declaredLength(**length) && !body->hasTransferCoding()) {
    body->readWholePieces();
  }
  response.Body = std::move(body);
  return response;
}

}  // namespace qolu::win
