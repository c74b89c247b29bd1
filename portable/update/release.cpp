#include "portable/update/release.h"

#include <array>

#include "portable/core/base64.h"
#include "portable/core/hex.h"
#include "portable/core/json_binding.h"
#include "portable/core/url.h"
#include "portable/update/release_json.h"

namespace qolu {
namespace {

constexpr std::string_view kReleaseMismatch = "更新描述与本产品、通道或文件规格不符";
constexpr std::string_view kNativeMarker = "-native.";
constexpr std::string_view kLoopbackHost = "127.0.0.1";

// The version pattern "^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$", compiled into two character classes
// and a length bound. The pattern has one path through it, so a text matches exactly when its
// length is 1 to 64, its first byte is in the first class and every other byte in the second;
// the end anchor leaves no room for a trailing line break. The object is constant-initialised,
// which makes it complete before any code of the program runs and immutable afterwards, so
// threads match against it without a lock.
class VersionPattern {
 public:
  constexpr VersionPattern(std::string_view firstClass, std::string_view otherClass,
                           std::size_t maxLength)
      : first_(compileClass(firstClass)), other_(compileClass(otherClass)), maxLength_(maxLength) {}

  [[nodiscard]] bool matches(std::string_view text) const {
    if (text.empty() || text.size() > maxLength_) return false;
    if (!first_[static_cast<unsigned char>(text[0])]) return false;
    for (const char c : text.substr(1)) {
      if (!other_[static_cast<unsigned char>(c)]) return false;
    }
    return true;
  }

 private:
  using CharacterClass = std::array<bool, 256>;

  // A bracket expression's body: single characters and "a-z" ranges; a "-" at either end
  // stands for itself.
  static constexpr CharacterClass compileClass(std::string_view body) {
    CharacterClass members{};
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (i + 2 < body.size() && body[i + 1] == '-') {
        for (auto c = static_cast<unsigned char>(body[i]);
             c <= static_cast<unsigned char>(body[i + 2]); ++c) {
          members[c] = true;
        }
        i += 2;
      } else {
        members[static_cast<unsigned char>(body[i])] = true;
      }
    }
    return members;
  }

  CharacterClass first_;
  CharacterClass other_;
  std::size_t maxLength_;
};

constinit const VersionPattern kVersionPattern("A-Za-z0-9", "A-Za-z0-9._-", 64);

bool isLowerCase(std::string_view text) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

// 32 bytes as hexadecimal digits, in the lower-case form in which file digests are compared.
bool isDigestText(std::string_view text) {
  const auto digest = decodeHex(text);
  return digest && digest->size() == 32 && isLowerCase(text);
}

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The feed must be a URL with an authority, without user information, query or fragment, that
// ends in "/": relative names are appended to it.
bool feedShapeIsValid(std::string_view feed, const std::optional<Url>& url) {
  if (!url || url->hostPort.empty() || url->userInfo) return false;
  if (url->query) return false;
  if (url->fragment && !url->fragment->empty()) return false;
  return !feed.empty() && feed.back() == '/';
}

// The host with its port, without ":digits" at its end and then without enclosing brackets.
std::string_view hostWithoutPort(std::string_view hostPort) {
  const auto colon = hostPort.rfind(':');
  if (colon != std::string_view::npos && allDigits(hostPort.substr(colon + 1))) {
    hostPort = hostPort.substr(0, colon);
  }
  if (hostPort.size() >= 2 && hostPort.front() == '[' && hostPort.back() == ']') {
    hostPort = hostPort.substr(1, hostPort.size() - 2);
  }
  return hostPort;
}

Status checkChannelFeedRule(std::string_view channel, const Url& url) {
  if (channel == kStableChannel) {
    if (url.scheme != "https") return fail("正式更新地址必须使用 HTTPS");
    return {};
  }
  const bool loopback = hostWithoutPort(url.hostPort) == kLoopbackHost;
  if (!loopback || (url.scheme != "http" && url.scheme != "https")) {
    return fail("预览通道只使用明确的本机回环地址");
  }
  return {};
}

}  // namespace

bool native(const Release& release) {
  const auto at = release.Version.find(kNativeMarker);
  return at != std::string::npos && at + kNativeMarker.size() < release.Version.size();
}

bool matchesVersionPattern(std::string_view version) { return kVersionPattern.matches(version); }

Status validate(const Release& release, std::string_view expectedChannel) {
  const bool accepted = release.Product == kProductId && release.Platform == kPlatform &&
                        release.Channel == expectedChannel && release.Revision != 0 &&
                        matchesVersionPattern(release.Version) && release.Size >= kMinReleaseSize &&
                        release.Size <= kMaxReleaseSize && isDigestText(release.SHA256);
  if (!accepted) return fail(std::string(kReleaseMismatch));
  return {};
}

Status Validate(const Config& config) {
  const std::string& channel = config.Seed.Channel;
  if (channel != kStableChannel && channel != kPreviewChannel) return fail("未知更新通道");

  const std::optional<Url> url = parseUrl(config.Feed);
  if (!feedShapeIsValid(config.Feed, url)) return fail("更新地址无效");
  if (auto rule = checkChannelFeedRule(channel, *url); !rule) return rule;

  const auto key = decodeBase64(config.PublicKey);
  if (!key || key->size() != 32) return fail("发布公钥无效");

  if (!native(config.Seed)) return fail("内置版本不属于 Native 客户端");
  return validate(config.Seed, channel);
}

Result<Config> decodeConfig(std::string_view text) {
  Config config;
  const auto seed = releaseFields(config.Seed);
  const JsonField fields[] = {
      {"feed", &config.Feed},
      {"public_key", &config.PublicKey},
      {"seed", jsonObject(seed)},
  };
  if (auto decoded = decodeJson(text, fields, UnknownKeys::kIgnore); !decoded) {
    return fail(decoded.error());
  }
  return config;
}

}  // namespace qolu
