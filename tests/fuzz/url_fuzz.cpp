// Splits arbitrary bytes as a URL: the split never crashes, and the components of an accepted
// text put back together give the text again (with its scheme in lower case).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "portable/core/url.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string lowerScheme(std::string_view text, std::size_t length) {
  std::string lowered(text);
  for (std::size_t i = 0; i < length; ++i) {
    if (lowered[i] >= 'A' && lowered[i] <= 'Z') lowered[i] = static_cast<char>(lowered[i] + 32);
  }
  return lowered;
}

std::string reassemble(const qolu::Url& url) {
  std::string text;
  if (!url.scheme.empty()) text += url.scheme + ":";
  if (url.hasAuthority) {
    text += "//";
    if (url.userInfo) text += *url.userInfo + "@";
    text += url.hostPort;
  }
  text += url.path;
  if (url.query) text += "?" + *url.query;
  if (url.fragment) text += "#" + *url.fragment;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = qolu::parseUrl(text);
  if (!url) return 0;
  check(reassemble(*url) == lowerScheme(text, url->scheme.size()));
  check(url->hostPort == url->host + (url->port ? ":" + *url->port : std::string()));
  check(url->hasAuthority || url->hostPort.empty());
  for (const char c : text) {
    check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  return 0;
}
