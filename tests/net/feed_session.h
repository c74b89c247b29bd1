// The test servers as Windows tests see them: one session of the programmable feed server and
// of the nginx feed per test, with its own folder of the shared feed root, its own routes and its
// own request log.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "portable/core/byte_source.h"
#include "portable/core/error.h"
#include "portable/core/http_client.h"

namespace qolu::test {

// The servers started by the test fixture (tests/servers), read from the file named by
// QOLU_SERVERS, else from the one the build names. Paths are Windows paths.
struct Servers {
  std::string FeedRoot;
  int FeedPort = 0;       // programmable feed server, plain HTTP
  int SilentPort = 0;     // accepts connections and never answers
  int BlackholePort = 0;  // connecting hangs
  int HttpsPort = 0;      // nginx, certificate for localhost from the trusted test CA
  int UntrustedPort = 0;  // nginx, certificate from a CA that nobody trusts
};

// The servers, or an error saying why they cannot be found.
[[nodiscard]] Result<Servers> testServers();

struct LoggedRequest {
  std::string Method;
  std::string Name;  // relative to the session
  std::vector<std::pair<std::string, std::string>> Headers;
};

using RouteOptions = std::vector<std::pair<std::string, std::string>>;

class FeedSession {
 public:
  // Creates a fresh session: a new folder under the feed root and no routes.
  [[nodiscard]] static Result<FeedSession> open();

  // The feed base URLs of the session, each ending in "/".
  [[nodiscard]] std::string httpFeed() const;
  [[nodiscard]] std::string httpsFeed() const;
  [[nodiscard]] std::string untrustedFeed() const;
  [[nodiscard]] const Servers& servers() const { return servers_; }

  // Writes a file of the session's folder (name relative, "/" separated), served by both servers.
  [[nodiscard]] Status write(std::string_view name, std::span<const std::uint8_t> bytes) const;
  [[nodiscard]] Status write(std::string_view name, std::string_view text) const;
  // Programs the feed server's answer for a name (options as in feed_server.py).
  [[nodiscard]] Status route(std::string_view name, const RouteOptions& options) const;
  // The session's requests to the feed server so far.
  [[nodiscard]] Result<std::vector<LoggedRequest>> log() const;
  // How often the feed server was asked for `name`.
  [[nodiscard]] Result<int> requestCount(std::string_view name) const;
  // Whether the client closed the programmed answer for `name` before its end, as the server
  // sees it within `wait` (it notices at its next write, or at once while it stalls).
  [[nodiscard]] Result<bool> abandoned(std::string_view name, std::chrono::milliseconds wait) const;
  // Blocks until the feed server's programmed answer for `name` holds before its status line
  // (route options hold=1 or stall=headers); true once it does, false after `wait`.
  [[nodiscard]] Result<bool> held(std::string_view name, std::chrono::milliseconds wait) const;
  // Blocks until the programmed answer for `name` has sent `bytes` bytes of its body; true once
  // it has, false after `wait`.
  [[nodiscard]] Result<bool> bodySent(std::string_view name, std::size_t bytes,
                                      std::chrono::milliseconds wait) const;
  // Lets the answer for `name`, held by the route option hold=1, go on.
  [[nodiscard]] Status release(std::string_view name) const;
  // Opens a listener of the session's own on the feed server and returns its port: "silent"
  // accepts connections and never answers, "blackhole" leaves connections in their handshake.
  // Unlike the shared ones in servers(), what it sees comes from this session's client alone.
  [[nodiscard]] Result<int> listener(std::string_view kind) const;
  // Blocks until a connection to the blackhole listener `port` waits for its handshake; true
  // once one does, false after `wait`.
  [[nodiscard]] Result<bool> connecting(int port, std::chrono::milliseconds wait) const;
  // Blocks until the silent listener `port` has received `bytes` bytes (a TLS client's hello);
  // true once it has, false after `wait`.
  [[nodiscard]] Result<bool> received(int port, std::size_t bytes,
                                      std::chrono::milliseconds wait) const;

 private:
  FeedSession(Servers servers, std::string name, std::shared_ptr<HttpClient> control)
      : servers_(std::move(servers)), name_(std::move(name)), control_(std::move(control)) {}
  [[nodiscard]] Result<std::string> control(std::string_view verb,
                                            const RouteOptions& options) const;
  [[nodiscard]] Result<bool> reached(std::string_view name, std::string_view phase,
                                     std::size_t bytes, std::chrono::milliseconds wait) const;

  Servers servers_;
  std::string name_;
  std::shared_ptr<HttpClient> control_;
};

// Reads a body to its end.
[[nodiscard]] Result<std::string> readAll(ByteSource& source);

// The answer of a wait for a phase (held, bodySent, abandoned, connecting, received) as the
// condition a test checks: true once the phase was reached. A control request that failed counts
// as not reached and adds a test failure quoting its error, so that a broken exchange with the
// feed server is never taken for a phase that did not come. Callable from any thread.
[[nodiscard]] bool waitReached(const Result<bool>& wait);

}  // namespace qolu::test
