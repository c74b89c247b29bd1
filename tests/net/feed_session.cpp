/*
 * Gives a test its own folder and URL prefix on test servers that are already running. A session
 * starts in open(), which finds the servers, creates the folder under a fresh name and resets the
 * session on the feed server. After that, write() puts files straight into the served folder,
 * while routing, logs, waits and listeners go as HTTP requests through control(). Failures come
 * back as error values, which callers must check before using a result.
 */
#include "tests/net/feed_session.h"

#include <gtest/gtest.h>

#include "portable/win/winhttp_client.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace qolu::test {

namespace {

// A path from the fixture's Linux side, as wine shows it: the Z: drive is the Unix root.
std::string windowsPath(std::string path) {
  // Only a rooted path gets the drive: "/srv/feed" becomes "Z:\srv\feed", while a relative path
  // just has its slashes turned.
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

Result<Servers> readServers() {
  const char* file = std::getenv("QOLU_SERVERS");
  // An empty variable counts as unset, and the path fixed at build time is used.
  if (file == nullptr || *file == '\0') file = QOLU_SERVERS_FILE;
  std::ifstream in(windowsPath(file));
  if (!in) return fail(std::string("cannot read ") + file);
  Servers servers;
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    // Lines without "=" are skipped and unknown keys ignored. The split is at the first "=", so a
    // value may itself contain one.
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "FEED_ROOT") servers.FeedRoot = windowsPath(value);
    if (key == "FEED_PORT") servers.FeedPort = std::stoi(value);
    if (key == "SILENT_PORT") servers.SilentPort = std::stoi(value);
    if (key == "BLACKHOLE_PORT") servers.BlackholePort = std::stoi(value);
    if (key == "HTTPS_PORT") servers.HttpsPort = std::stoi(value);
    if (key == "UNTRUSTED_PORT") servers.UntrustedPort = std::stoi(value);
  }
  // Only the feed root, the feed port and the HTTPS port are required; a description without the
  // other ports is still accepted.
  if (servers.FeedRoot.empty() || servers.FeedPort == 0 || servers.HttpsPort == 0) {
    return fail(std::string("incomplete server description in ") + file);
  }
  return servers;
}

std::string percentEncode(std::string_view text) {
  std::string out;
  // The unsigned type matters: std::isalnum is undefined for negative values, and a sign-extended
  // byte would print more than two hex digits. A slash is escaped too, so "files/a" becomes
  // "files%2Fa".
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string freshName() {
  // The counter keeps names distinct within the process even if the random draws repeat; being
  // atomic, it also allows calls from several threads.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  char name[48];
  std::snprintf(name, sizeof name, "s%08x%08x-%u", random(), random(), counter++);
  return name;
}

std::filesystem::path nativePath(const std::string& root, std::string_view session,
                                 std::string_view name) {
  std::filesystem::path path = std::filesystem::u8path(root) / std::filesystem::u8path(session);
  // The name uses forward slashes, as in the URL, and make_preferred() turns them into the
  // platform's separator. An empty name gives the session folder itself.
  return path / std::filesystem::u8path(name).make_preferred();
}

}  // namespace

Result<Servers> testServers() {
  // The description is read once per process, on first use, and a failure is kept as well: later
  // calls return the same error.
  static const Result<Servers> described = readServers();
  return described;
}

Result<FeedSession> FeedSession::open() {
  auto found = testServers();
  if (!found) return fail(found.error());
  FeedSession session(*found, freshName(), HTTPClient(std::chrono::seconds(20)));
  std::error_code error;
  std::filesystem::create_directories(nativePath(found->FeedRoot, session.name_, ""), error);
  if (error) return fail("cannot create the session folder: " + error.message());
  if (auto reset = session.control("reset", {}); !reset) return fail(reset.error());
  return session;
}

std::string FeedSession::httpFeed() const {
  return "http://127.0.0.1:" + std::to_string(servers_.FeedPort) + "/" + name_ + "/";
}

std::string FeedSession::httpsFeed() const {
  return "https://localhost:" + std::to_string(servers_.HttpsPort) + "/" + name_ + "/";
}

std::string FeedSession::untrustedFeed() const {
  return "https://localhost:" + std::to_string(servers_.UntrustedPort) + "/" + name_ + "/";
}

Status FeedSession::write(std::string_view name, std::span<const std::uint8_t> bytes) const {
  const auto path = nativePath(servers_.FeedRoot, name_, name);
  std::error_code error;
  // The error code is not examined here, because a missing folder makes the open below fail and is
  // reported by the check after close().
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so the stream is tested only afterwards; testing earlier
  // could miss a failed final write.
  out.close();
  if (!out) return fail("cannot write " + path.string());
  return {};
}

Status FeedSession::write(std::string_view name, std::string_view text) const {
  return write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<std::string> FeedSession::control(std::string_view verb, const RouteOptions& options) const {
  std::string url = "http://127.0.0.1:" + std::to_string(servers_.FeedPort) + "/_control/" +
                    std::string(verb) + "?session=" + name_;
  // Only values are encoded. Keys go in as they are, so they must already be fit for a URL.
  for (const auto& [key, value] : options) url += "&" + key + "=" + percentEncode(value);
  auto response = control_->get(url, {}, {});
  if (!response) return fail(response.error());
  auto text = readAll(*response->Body);
  if (!text) return fail(text.error());
  // The body is read before the status is judged, so that the server's own explanation ends up in
  // the error.
  if (response->Status != 200) return fail("feed server: " + *text);
  return text;
}

Status FeedSession::route(std::string_view name, const RouteOptions& options) const {
  RouteOptions all{{"path", std::string(name)}};
  all.insert(all.end(), options.begin(), options.end());
  auto answer = control("route", all);
  if (!answer) return fail(answer.error());
  return {};
}

Result<std::vector<LoggedRequest>> FeedSession::log() const {
  auto text = control("log", {});
  if (!text) return fail(text.error());
  std::vector<LoggedRequest> requests;
  std::istringstream lines(*text);
  std::string line;
  bool inRequest = false;
  while (std::getline(lines, line)) {
    // The log is blocks separated by blank lines: a request line split at its first space, then
    // one header per line. A header splits at its first ": ", so "A: b: c" gives "A" and "b: c".
    if (line.empty()) {
      inRequest = false;
    } else if (!inRequest) {
      const auto space = line.find(' ');
      requests.push_back({line.substr(0, space), line.substr(space + 1), {}});
      inRequest = true;
    } else {
      const auto colon = line.find(": ");
      requests.back().Headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
  }
  return requests;
}

Result<int> FeedSession::requestCount(std::string_view name) const {
  auto requests = log();
  if (!requests) return fail(requests.error());
  int count = 0;
  // The name must match exactly, and repeated requests for the same file are each counted.
  for (const auto& request : *requests) count += request.Name == name ? 1 : 0;
  return count;
}

Result<bool> FeedSession::abandoned(std::string_view name, std::chrono::milliseconds wait) const {
  return reached(name, "abandoned", 0, wait);
}

// The common wait behind held(), bodySent(), abandoned() and the port waits. The time limit is
// sent to the server, and any successful answer but "reached" gives false, whereas a failed
// control request gives an error.
Result<bool> FeedSession::reached(std::string_view name, std::string_view phase, std::size_t bytes,
                                  std::chrono::milliseconds wait) const {
  auto answer = control("wait", {{"path", std::string(name)},
                                 {"phase", std::string(phase)},
                                 {"bytes", std::to_string(bytes)},
                                 {"timeout_ms", std::to_string(wait.count())}});
  if (!answer) return fail(answer.error());
  return *answer == "reached\n";
}

Result<bool> FeedSession::held(std::string_view name, std::chrono::milliseconds wait) const {
  return reached(name, "held", 0, wait);
}

Result<bool> FeedSession::bodySent(std::string_view name, std::size_t bytes,
                                   std::chrono::milliseconds wait) const {
  return reached(name, "body", bytes, wait);
}

Status FeedSession::release(std::string_view name) const {
  auto answer = control("release", {{"path", std::string(name)}});
  if (!answer) return fail(answer.error());
  return {};
}

Result<int> FeedSession::listener(std::string_view kind) const {
  auto answer = control("listen", {{"kind", std::string(kind)}});
  if (!answer) return fail(answer.error());
  return std::atoi(answer->c_str());
}

Result<bool> FeedSession::connecting(int port, std::chrono::milliseconds wait) const {
  // A listener is addressed through the same "path" option as a file: port 5000 is sent as
  // "port:5000", encoded as "port%3A5000".
  return reached("port:" + std::to_string(port), "connecting", 0, wait);
}

Result<bool> FeedSession::received(int port, std::size_t bytes,
                                   std::chrono::milliseconds wait) const {
  return reached("port:" + std::to_string(port), "body", bytes, wait);
}

Result<std::string> readAll(ByteSource& source) {
  std::string bytes;
  std::uint8_t buffer[16384];
  for (;;) {
    auto got = source.read(buffer);
    if (!got) return fail(got.error());
    // A read of zero bytes marks the end of the source. An error discards whatever was collected
    // before it.
    if (*got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), *got);
  }
}

// Reduces a wait to a bool for use in assertions. A failed control request also records a
// non-fatal test failure, which tells it apart from a wait that merely ended without success.
bool waitReached(const Result<bool>& wait) {
  if (!wait) {
    ADD_FAILURE() << "the feed server's control request failed: " << wait.error().text();
    return false;
  }
  return *wait;
}

}  // namespace qolu::test
