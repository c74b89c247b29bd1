// The WinHTTP client against real servers on 127.0.0.1: the programmable feed server for
// statuses and faults, nginx for HTTPS.
#include "portable/win/winhttp_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "portable/win/windows_api.h"
#include "portable/win/windows_error.h"
#include "portable/win/winhttp_error.h"
// After <windows.h>, which it builds on.
#include <psapi.h>
#include "tests/net/feed_session_fixture.h"
#include "tests/net/feed_session.h"

namespace qolu {
namespace {

using namespace std::chrono_literals;
using test::FeedSession;
using test::readAll;
using test::RouteOptions;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSecureFailureCode = 12175;  // ERROR_WINHTTP_SECURE_FAILURE
constexpr std::uint32_t kSecureChannelCode = 12157;  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
const HttpHeaders kIdentity{{"Accept-Encoding", "identity"}};

// The servers stall for a minute; anything ending within this margin ended on our side.
constexpr auto kWellBeforeServer = 10s;

using HttpClientTest = test::FeedFixture;

void expectPlatformError(const Error& error, std::uint32_t code) {
  EXPECT_EQ(error.windowsCode(), code);
  EXPECT_EQ(error.text(), win::winhttpError(code).text());
  EXPECT_FALSE(error.isCancelled());
}

TEST_F(HttpClientTest, PassesEveryStatusAndBodyThrough) {
  const int kStatuses[] = {200, 204, 400, 403, 404, 410, 500, 502, 503};
  auto client = HTTPClient();
  for (const int status : kStatuses) {
    SCOPED_TRACE(status);
    const std::string name = "status-" + std::to_string(status);
    const std::string body = status == 204 ? "" : "body of " + name;
    ASSERT_TRUE(feed().route(name, {{"status", std::to_string(status)}, {"body", body}}));
    auto response = client->get(feed().httpFeed() + name, kIdentity, {});
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->Status, status);
    auto received = readAll(*response->Body);
    ASSERT_TRUE(received) << received.error().text();
    EXPECT_EQ(*received, body);
  }
}

TEST_F(HttpClientTest, HandsRedirectsBackWithoutFollowingThem) {
  const int kStatuses[] = {301, 302, 303, 307, 308};
  ASSERT_TRUE(feed().write("target", "the redirect target"));
  auto client = HTTPClient();
  for (const int status : kStatuses) {
    SCOPED_TRACE(status);
    const std::string name = "moved-" + std::to_string(status);
    ASSERT_TRUE(feed().route(name, {{"status", std::to_string(status)},
                                    {"location", feed().httpFeed() + "target"},
                                    {"body", "moved"}}));
    auto response = client->get(feed().httpFeed() + name, kIdentity, {});
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->Status, status);
    EXPECT_EQ(readAll(*response->Body).value_or("?"), "moved");
  }
  EXPECT_EQ(feed().requestCount("target").value_or(-1), 0);
}

TEST_F(HttpClientTest, SendsTheCallersHeadersAndNoneOfItsOwnBeyondTheTransport) {
  ASSERT_TRUE(feed().route("cookie", {{"header", "Set-Cookie: session=1; Path=/"}, {"body", "x"}}));
  auto client = HTTPClient();
  for (int round = 0; round < 2; ++round) {
    auto response = client->get(feed().httpFeed() + "cookie", kIdentity, {});
    ASSERT_TRUE(response) << response.error().text();
    ASSERT_TRUE(readAll(*response->Body));
  }
  auto requests = feed().log();
  ASSERT_TRUE(requests) << requests.error().text();
  ASSERT_EQ(requests->size(), 2u);
  for (const auto& request : *requests) {
    EXPECT_EQ(request.Method, "GET");
    std::multiset<std::string> names;
    for (const auto& [name, value] : request.Headers) {
      names.insert(name);
      if (name == "Accept-Encoding") {
        EXPECT_EQ(value, "identity");
      }
    }
    // Host, User-Agent and Connection are WinHTTP's own; no cookie is ever sent back.
    EXPECT_EQ(names,
              (std::multiset<std::string>{"Accept-Encoding", "Connection", "Host", "User-Agent"}));
  }
}

// The header's text as sent: a value that is no number reaches the caller like any other.
TEST_F(HttpClientTest, ReportsTheDeclaredLength) {
  struct Case {
    const char* length;
    std::optional<std::string> declared;
  };
  const Case kCases[] = {
      {"auto", "11"}, {"none", std::nullopt}, {"0", "0"}, {"5", "5"}, {"eleven", "eleven"}};
  auto client = HTTPClient();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    const std::string name = std::string("length-") + c.length;
    ASSERT_TRUE(feed().route(name, {{"body", "eleven byte"}, {"length", c.length}}));
    auto response = client->get(feed().httpFeed() + name, kIdentity, {});
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->ContentLength, c.declared);
  }
}

// Committed memory of this process: the most it ever had, and now.
struct Commit {
  std::size_t Peak = 0;
  std::size_t Now = 0;
};

Commit commitOfThisProcess() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
  return {counters.PeakPagefileUsage, counters.PagefileUsage};
}

// A server that sends header lines without end: the exchange ends with the headers too large,
// long before the server would stop, having cost this process a bounded amount of memory.
TEST_F(HttpClientTest, EndlessResponseHeadersEndTheExchangeInBoundedMemory) {
  constexpr std::size_t kBound = std::size_t{32} << 20;
  ASSERT_TRUE(feed().route("latest.json", {{"endless_headers", "1"}}));
  const Commit before = commitOfThisProcess();
  const auto started = Clock::now();
  auto response = HTTPClient()->get(feed().httpFeed() + "latest.json", kIdentity, {});
  const auto took = Clock::now() - started;
  ASSERT_FALSE(response);
  expectPlatformError(response.error(), win::kErrorWinHttpHeaderSizeOverflow);
  EXPECT_LT(took, kWellBeforeServer);
  // A peak reached before the exchange says nothing about it; a later one must lie within bound.
  const Commit after = commitOfThisProcess();
  EXPECT_LE(after.Peak, std::max(before.Peak, before.Now + kBound))
      << "committed " << before.Now << " bytes before, peak " << after.Peak << " after";
}

TEST_F(HttpClientTest, DestroyingTheResponseClosesItsBody) {
  ASSERT_TRUE(feed().route("endless", {{"endless", "1"}}));
  {
    auto response = HTTPClient()->get(feed().httpFeed() + "endless", kIdentity, {});
    ASSERT_TRUE(response) << response.error().text();
    std::uint8_t some[1000];
    ASSERT_TRUE(response->Body->read(some));
  }
  EXPECT_TRUE(test::waitReached(feed().abandoned("endless", 5s)));
}

TEST_F(HttpClientTest, LeavesAContentCodingUndecoded) {
  ASSERT_TRUE(feed().route("coded", {{"body", "plain text"}, {"gzip", "1"}}));
  auto response = HTTPClient()->get(feed().httpFeed() + "coded", kIdentity, {});
  ASSERT_TRUE(response) << response.error().text();
  auto received = readAll(*response->Body);
  ASSERT_TRUE(received) << received.error().text();
  ASSERT_GE(received->size(), 2u);
  EXPECT_EQ(received->substr(0, 2), "\x1f\x8b");  // the gzip member, as sent
  EXPECT_EQ(response->ContentLength, std::to_string(received->size()));
}

TEST_F(HttpClientTest, LimitEndsAnExchangeThatStalls) {
  const auto& servers = feed().servers();
  struct Case {
    const char* what;
    RouteOptions options;
    std::string url;  // empty: the feed server's answer programmed with the options
  };
  const Case kCases[] = {
      {"connecting", {}, "http://127.0.0.1:" + std::to_string(servers.BlackholePort) + "/"},
      {"TLS handshake", {}, "https://localhost:" + std::to_string(servers.SilentPort) + "/"},
      {"before the answer", {{"stall", "headers"}}, ""},
      {"inside the body", {{"body", "0123456789"}, {"stall_after", "4"}}, ""},
      // Each piece arrives quickly, but the whole body would take 6 seconds: the limit is one
      // for the exchange, not one per read.
      {"slow body", {{"body", std::string(60, 'x')}, {"chunk", "1"}, {"pace_ms", "100"}}, ""},
      {"body without end", {{"endless", "1"}, {"pace_ms", "20"}}, ""},
  };
  auto client = HTTPClient(1500ms);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string url = c.url;
    if (url.empty()) {
      const std::string name = std::string("stall-") + std::to_string(&c - kCases);
      ASSERT_TRUE(feed().route(name, c.options));
      url = feed().httpFeed() + name;
    }
    const auto started = Clock::now();
    auto response = client->get(url, kIdentity, {});
    Result<std::string> received = response ? readAll(*response->Body) : fail(response.error());
    const auto elapsed = Clock::now() - started;
    ASSERT_FALSE(received);
    expectPlatformError(received.error(), win::kErrorWinHttpTimeout);
    EXPECT_EQ(received.error().text(), "连接更新服务器超时（错误 12002）");
    EXPECT_GE(elapsed, 1400ms);
    EXPECT_LT(elapsed, kWellBeforeServer);
  }
}

TEST_F(HttpClientTest, LimitKeepsCountingWhileTheCallerHoldsTheBody) {
  ASSERT_TRUE(feed().route("held", {{"body", "0123456789"}, {"chunk", "5"}, {"pace_ms", "10"}}));
  auto response = HTTPClient(800ms)->get(feed().httpFeed() + "held", kIdentity, {});
  ASSERT_TRUE(response) << response.error().text();
  std::uint8_t first[5];
  ASSERT_TRUE(response->Body->read(first));
  std::this_thread::sleep_for(1s);
  auto late = readAll(*response->Body);
  ASSERT_FALSE(late);
  expectPlatformError(late.error(), win::kErrorWinHttpTimeout);
}

// How long a test waits for an exchange to reach the phase it cancels in: far more than a loaded
// machine needs, and less than the feed server's control client allows for one request.
constexpr auto kPhaseWait = 15s;

// A cancellation raised from another thread, as the launcher raises it when the client exits,
// at a phase of the exchange that the case names.
struct CancelCase {
  const char* phase;
  std::string url;
  // Before the answer: waits until the server sees the exchange in the phase, true once it does.
  std::function<bool()> reached;
  // In the body: the cancellation comes once the caller has read these first bytes.
  std::string firstBytes;
};

struct Cancelled {
  Result<std::string> outcome;
  bool phaseReached = false;
  Clock::duration elapsed{};
};

Cancelled cancelDuring(const CancelCase& c) {
  Cancelled result;
  std::stop_source cancel;
  std::promise<void> bodyBegun;
  std::jthread raiser([&c, &cancel, &result, begun = bodyBegun.get_future()] {
    result.phaseReached =
        c.reached ? c.reached() : begun.wait_for(kPhaseWait) == std::future_status::ready;
    cancel.request_stop();
  });
  const auto started = Clock::now();
  auto response = HTTPClient()->get(c.url, kIdentity, cancel.get_token());
  if (!response) {
    result.outcome = fail(response.error());
  } else {
    std::string first(c.firstBytes.size(), '\0');
    std::size_t got = 0;
    while (got < first.size()) {
      auto n = response->Body->read(
          std::span(reinterpret_cast<std::uint8_t*>(first.data()) + got, first.size() - got));
      if (!n || *n == 0) break;
      got += *n;
    }
    if (!first.empty() && got == first.size() && first == c.firstBytes) bodyBegun.set_value();
    result.outcome = readAll(*response->Body);
  }
  result.elapsed = Clock::now() - started;
  raiser.join();
  return result;
}

TEST_F(HttpClientTest, CancellationEndsEveryPhaseAtOnce) {
  ASSERT_TRUE(feed().route("waiting", {{"stall", "headers"}}));
  ASSERT_TRUE(feed().route("reading", {{"body", "0123456789"}, {"stall_after", "3"}}));
  ASSERT_TRUE(feed().route("endless", {{"body", "head"}, {"endless", "1"}}));
  // Listeners of this test's own, so that the connection they see is this test's.
  const auto blackhole = feed().listener("blackhole");
  ASSERT_TRUE(blackhole) << blackhole.error().text();
  const auto silent = feed().listener("silent");
  ASSERT_TRUE(silent) << silent.error().text();
  const FeedSession& session = feed();
  const CancelCase kCases[] = {
      {"connecting", "http://127.0.0.1:" + std::to_string(*blackhole) + "/",
       [&] { return test::waitReached(session.connecting(*blackhole, kPhaseWait)); }, ""},
      {"TLS handshake", "https://localhost:" + std::to_string(*silent) + "/",
       [&] { return test::waitReached(session.received(*silent, 1, kPhaseWait)); }, ""},
      {"waiting for the answer", feed().httpFeed() + "waiting",
       [&] { return test::waitReached(session.held("waiting", kPhaseWait)); }, ""},
      {"reading a stalled body", feed().httpFeed() + "reading", nullptr, "012"},
      {"reading a body without end", feed().httpFeed() + "endless", nullptr, "head"},
  };
  for (const CancelCase& c : kCases) {
    SCOPED_TRACE(c.phase);
    const Cancelled result = cancelDuring(c);
    EXPECT_TRUE(result.phaseReached) << "the exchange never reached the phase";
    ASSERT_FALSE(result.outcome);
    EXPECT_TRUE(result.outcome.error().isCancelled());
    EXPECT_EQ(result.outcome.error().text(), Error::cancelled().text());
    EXPECT_LT(result.elapsed, kWellBeforeServer);
  }
}

// A large body is read in whole pieces, and a whole piece may leave received bytes inside
// WinHTTP; a read that then asks for a whole piece from a server that has stalled must still end
// at once when cancelled. The body stalls part-way through its third piece of 1 MiB.
TEST_F(HttpClientTest, CancellationEndsAReadThatStallsAfterWholePieces) {
  constexpr std::size_t kBodySize = 3 << 20;
  constexpr std::size_t kSent = kBodySize - (1 << 19) + 1234;
  constexpr std::size_t kWholePieces = 2 << 20;
  ASSERT_TRUE(feed().write("large", std::string(kBodySize, 'p')));
  ASSERT_TRUE(feed().route("large", {{"stall_after", std::to_string(kSent)}}));
  std::stop_source cancel;
  auto response = HTTPClient()->get(feed().httpFeed() + "large", kIdentity, cancel.get_token());
  ASSERT_TRUE(response) << response.error().text();

  // The phase is "reading after whole pieces": the server has sent every byte it will send and
  // stalls, and the reader has two whole pieces, so the piece it asks for next never fills.
  std::promise<void> piecesRead;
  bool phaseReached = false;
  Clock::time_point cancelledAt{};
  std::jthread raiser([&, read = piecesRead.get_future()] {
    phaseReached = read.wait_for(kPhaseWait) == std::future_status::ready &&
                   test::waitReached(feed().bodySent("large", kSent, kPhaseWait));
    cancelledAt = Clock::now();
    cancel.request_stop();
  });
  std::vector<std::uint8_t> piece(1 << 20);
  std::size_t received = 0;
  Result<std::size_t> got = std::size_t{0};
  while ((got = response->Body->read(piece)) && *got > 0) {
    const bool hadPieces = received >= kWholePieces;
    received += *got;
    if (!hadPieces && received >= kWholePieces) piecesRead.set_value();
  }
  const auto ended = Clock::now();
  raiser.join();

  EXPECT_TRUE(phaseReached) << "the exchange never reached the phase";
  EXPECT_GE(received, kWholePieces);
  EXPECT_LE(received, kSent);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().isCancelled()) << got.error().text();
  EXPECT_LT(ended - cancelledAt, kWellBeforeServer);
}

TEST_F(HttpClientTest, RaisedCancellationSendsNothing) {
  ASSERT_TRUE(feed().write("latest.json", "{}"));
  std::stop_source cancel;
  cancel.request_stop();
  auto response =
      HTTPClient()->get(feed().httpFeed() + "latest.json", kIdentity, cancel.get_token());
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().isCancelled());
  EXPECT_EQ(feed().requestCount("latest.json").value_or(-1), 0);
}

TEST_F(HttpClientTest, CancellationAfterTheLastByteChangesNothing) {
  ASSERT_TRUE(feed().write("latest.json", "complete"));
  std::stop_source cancel;
  auto response =
      HTTPClient()->get(feed().httpFeed() + "latest.json", kIdentity, cancel.get_token());
  ASSERT_TRUE(response) << response.error().text();
  auto received = readAll(*response->Body);
  cancel.request_stop();
  ASSERT_TRUE(received) << received.error().text();
  EXPECT_EQ(*received, "complete");
}

TEST_F(HttpClientTest, FetchesOverHttpsFromATrustedServer) {
  const std::string manifest(20000, 'm');
  ASSERT_TRUE(feed().write("latest.json", manifest));
  auto response = HTTPClient()->get(feed().httpsFeed() + "latest.json", kIdentity, {});
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->Status, 200);
  EXPECT_EQ(response->ContentLength, std::to_string(manifest.size()));
  EXPECT_EQ(readAll(*response->Body).value_or("?"), manifest);
}

TEST_F(HttpClientTest, RefusesACertificateTheMachineDoesNotTrust) {
  ASSERT_TRUE(feed().write("latest.json", "{}"));
  auto response = HTTPClient()->get(feed().untrustedFeed() + "latest.json", kIdentity, {});
  ASSERT_FALSE(response);
  // Windows reports an untrusted chain as ERROR_WINHTTP_SECURE_FAILURE; Wine 8 reports it as
  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR.
  const auto code = response.error().windowsCode().value_or(0);
  EXPECT_TRUE(code == kSecureFailureCode || code == kSecureChannelCode) << code;
  expectPlatformError(response.error(), code);
  EXPECT_EQ(response.error().text(), code == kSecureFailureCode
                                         ? "更新服务器的证书未通过验证（错误 12175）"
                                         : "无法与更新服务器建立安全连接（错误 12157）");
}

TEST_F(HttpClientTest, ReportsARefusedConnection) {
  // Port 1 is privileged, and nothing here listens on it.
  auto response = HTTPClient()->get("http://127.0.0.1:1/latest.json", kIdentity, {});
  ASSERT_FALSE(response);
  expectPlatformError(response.error(), 12029);  // ERROR_WINHTTP_CANNOT_CONNECT
  EXPECT_EQ(response.error().text(), "无法连接到更新服务器（错误 12029）");
}

}  // namespace
}  // namespace qolu
