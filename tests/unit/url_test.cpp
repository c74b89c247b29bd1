/*
 * Checks parseUrl from both sides: which components it returns for a text it accepts, and which
 * texts it refuses with an empty optional. Components come back as written, with escapes undecoded
 * and the host's case kept; the scheme is the exception and is returned in lower case.
 */
#include "portable/core/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qolu {
namespace {

using std::nullopt;

struct Parts {
  std::string scheme;
  bool hasAuthority;
  std::optional<std::string> userInfo;
  // Holds the host and port together, including a colon with nothing after it: "h:" gives the host
  // "h" and an empty port.
  std::string hostPort;
  std::string host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(Url, SplitsComponents) {
  struct Case {
    std::string text;
    Parts parts;
  };
  // User information ends at the last "@", so "a@b@h" has the host "h". The fragment starts at the
  // first "#", so a "?" behind it makes no query. Brackets stay part of the host, and the colons
  // inside them do not start a port.
  const Case kCases[] = {
      {"https://h.example/feed/",
       {"https", true, nullopt, "h.example", "h.example", nullopt, "/feed/", nullopt, nullopt}},
      {"HTTPS://H.example:8443/a?b=c#d",
       {"https", true, nullopt, "H.example:8443", "H.example", "8443", "/a", "b=c", "d"}},
      {"http://u:p@h/", {"http", true, "u:p", "h", "h", nullopt, "/", nullopt, nullopt}},
      {"http://@h/", {"http", true, "", "h", "h", nullopt, "/", nullopt, nullopt}},
      {"http://a@b@h/", {"http", true, "a@b", "h", "h", nullopt, "/", nullopt, nullopt}},
      {"http://h:/", {"http", true, nullopt, "h:", "h", "", "/", nullopt, nullopt}},
      {"http://:80/", {"http", true, nullopt, ":80", "", "80", "/", nullopt, nullopt}},
      {"http://[::1]:80/",
       {"http", true, nullopt, "[::1]:80", "[::1]", "80", "/", nullopt, nullopt}},
      {"http://[127.0.0.1]/",
       {"http", true, nullopt, "[127.0.0.1]", "[127.0.0.1]", nullopt, "/", nullopt, nullopt}},
      {"http://[v1.x]/",
       {"http", true, nullopt, "[v1.x]", "[v1.x]", nullopt, "/", nullopt, nullopt}},
      {"http://h", {"http", true, nullopt, "h", "h", nullopt, "", nullopt, nullopt}},
      {"http://h?", {"http", true, nullopt, "h", "h", nullopt, "", "", nullopt}},
      {"http://h/#", {"http", true, nullopt, "h", "h", nullopt, "/", nullopt, ""}},
      {"http://h/#a?b", {"http", true, nullopt, "h", "h", nullopt, "/", nullopt, "a?b"}},
      {"http:///p", {"http", true, nullopt, "", "", nullopt, "/p", nullopt, nullopt}},
      {"http:/p", {"http", false, nullopt, "", "", nullopt, "/p", nullopt, nullopt}},
      {"mailto:a@b", {"mailto", false, nullopt, "", "", nullopt, "a@b", nullopt, nullopt}},
      {"a+b-c.d:x", {"a+b-c.d", false, nullopt, "", "", nullopt, "x", nullopt, nullopt}},
      {"//h/p", {"", true, nullopt, "h", "h", nullopt, "/p", nullopt, nullopt}},
      {"/p:q", {"", false, nullopt, "", "", nullopt, "/p:q", nullopt, nullopt}},
      {"p/q:r", {"", false, nullopt, "", "", nullopt, "p/q:r", nullopt, nullopt}},
      {"", {"", false, nullopt, "", "", nullopt, "", nullopt, nullopt}},
      {"http://h/a b/%20",
       {"http", true, nullopt, "h", "h", nullopt, "/a b/%20", nullopt, nullopt}},
      {"http://h%41!$&'()*+,;=-._~/",
       {"http", true, nullopt, "h%41!$&'()*+,;=-._~", "h%41!$&'()*+,;=-._~", nullopt, "/", nullopt,
        nullopt}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto url = parseUrl(c.text);
    // Must stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, c.parts.scheme);
    EXPECT_EQ(url->hasAuthority, c.parts.hasAuthority);
    EXPECT_EQ(url->userInfo, c.parts.userInfo);
    EXPECT_EQ(url->hostPort, c.parts.hostPort);
    EXPECT_EQ(url->host, c.parts.host);
    EXPECT_EQ(url->port, c.parts.port);
    EXPECT_EQ(url->path, c.parts.path);
    EXPECT_EQ(url->query, c.parts.query);
    EXPECT_EQ(url->fragment, c.parts.fragment);
  }
}

TEST(Url, RejectsMalformedTexts) {
  // Control characters and broken escapes are refused wherever they stand, while a plain space is
  // refused in the host but accepted in a path, as SplitsComponents shows. The NUL case gives its
  // length, 10, so that the byte after the nine visible characters is kept.
  const std::string kTexts[] = {
      ":",
      "://h/",
      ":http://h/",
      "1a:b",  // no scheme, so the first segment may not hold ":"
      "a b:c",
      "http://h/\x01",  // control characters anywhere
      "http://h/\x7F",
      "http://h/\t",
      std::string("http://h/\0", 10),
      "http://h/?a\n",
      "http://h/%",  // malformed escapes anywhere
      "http://h/%4",
      "http://h/%4g",
      "http://h/?%zz",
      "http://h/#%",
      "http://%zz/",
      "http://h o/",  // host characters
      "http://h\"/",
      "http://h<>/",
      "http://h\\x/",
      "http://h{}/",
      "http://h\xC3\xA9/",
      "http://h:8a/",  // ports
      "http://h: 1/",
      "http://h:-1/",
      "http://h:1:2/",
      "http://[::1/",  // brackets
      "http://[::1]8/",
      "http://[::1]:x/",
      "http://[a b]/",
      "http://[[::1]]/",
      "http://h]/",
      "http://h[/",
  };
  for (const std::string& text : kTexts) {
    // Prints control characters as escapes, so that the trace stays readable.
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(parseUrl(text).has_value());
  }
}

}  // namespace
}  // namespace qolu
