#include "portable/core/url.h"

namespace qolu {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
bool isSchemeCharacter(char c) {
  return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Control characters (C0 and DEL) are never part of a URL, in any component.
bool hasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// "%" only introduces an escape, which is always two hexadecimal digits.
bool hasMalformedEscape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return true;
    i += 2;
  }
  return false;
}

// RFC 3986 host characters; escapes were checked for the whole text already. Inside brackets
// ":" is allowed as well, which covers IPv6 and IPvFuture literals (and a bracketed IPv4
// address, which an HTTP client accepts and the preview rule names).
bool isHostText(std::string_view text, bool bracketed) {
  for (const char c : text) {
    if (isUnreserved(c) || isSubDelimiter(c) || c == '%') continue;
    if (bracketed && c == ':') continue;
    return false;
  }
  return true;
}

// The scheme and the rest, when the text begins with one; the whole text as the rest otherwise.
// A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first ":".
std::optional<std::pair<std::string, std::string_view>> splitScheme(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      if (i == 0) return std::nullopt;
      std::string scheme(text.substr(0, i));
      for (char& letter : scheme) {
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
      }
      return std::pair{scheme, text.substr(i + 1)};
    }
    const bool allowed = i == 0 ? isAlpha(c) : isSchemeCharacter(c);
    if (!allowed) break;
  }
  return std::pair{std::string(), text};
}

// Fills userInfo, hostPort, host and port from the authority text.
bool splitAuthority(std::string_view authority, Url& url) {
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.userInfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  url.hostPort = std::string(authority);
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    host = host.substr(0, close + 1);
    if (!isHostText(host.substr(1, host.size() - 2), true)) return false;
  } else {
    const auto colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (!isHostText(host, false)) return false;
  }
  if (port && !allDigits(*port)) return false;
  url.host = std::string(host);
  if (port) url.port = std::string(*port);
  return true;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  if (hasControlCharacter(text) || hasMalformedEscape(text)) return std::nullopt;
  auto split = splitScheme(text);
  if (!split) return std::nullopt;
  Url url;
  url.scheme = std::move(split->first);
  std::string_view rest = split->second;

  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    url.hasAuthority = true;
    if (!splitAuthority(rest.substr(0, slash), url)) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (url.scheme.empty() &&
             rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
    // Without a scheme, a ":" in the first segment would read as one (RFC 3986 section 4.2).
    return std::nullopt;
  }
  url.path = std::string(rest);
  return url;
}

}  // namespace qolu
