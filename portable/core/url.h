// Splitting of a URL or relative reference into the components of RFC 3986's generic syntax.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qolu {

// The components of a URL, each as written (percent escapes are kept), except the scheme.
struct Url {
  std::string scheme;                   // letters lowered; empty for a reference without one
  bool hasAuthority = false;            // the text holds "//" authority after the scheme
  std::optional<std::string> userInfo;  // what precedes an "@" in the authority
  std::string hostPort;                 // the authority without its user information
  std::string host;                     // reg-name, IPv4 address or bracketed literal
  std::optional<std::string> port;      // the digits after the host's ":", possibly none
  std::string path;
  std::optional<std::string> query;     // present when the text holds "?", even with nothing after
  std::optional<std::string> fragment;  // present when the text holds "#", even with nothing after
};

// Splits `text`; nullopt when it is not well formed: a control character anywhere, a "%" not
// followed by two hexadecimal digits, a scheme that is empty (text beginning with ":"), a
// relative reference whose first segment holds ":", a host with a character outside RFC 3986's
// host syntax (a space, for instance), a "[" without its "]", or a port that is not all digits.
// Path, query and fragment are otherwise taken as they are.
[[nodiscard]] std::optional<Url> parseUrl(std::string_view text);

}  // namespace qolu
