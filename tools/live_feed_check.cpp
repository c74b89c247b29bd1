#include "tools/live_feed_check.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "portable/core/client_image.h"
#include "portable/core/content_length.h"
#include "portable/core/hex.h"
#include "portable/core/sha256.h"
#include "portable/update/feed_layout.h"
#include "portable/update/manifest.h"
#include "tools/feed_http.h"
#include "tools/launcher_messages.h"
#include "tools/publisher_files.h"

namespace qolu::publish {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::string_view kReports = "a launcher reports";

// `words` followed by the launcher's own text for the same failure.
std::string withLauncherText(const std::string& words, const std::string& text) {
  return words + "; " + std::string(kReports) + " \"" + text + "\"";
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.Headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

// The headers by which a cache in front of the server shows that it answered, as "Name: value";
// empty when none does.
std::string cacheEvidence(const HttpResponse& response) {
  std::string evidence;
  auto note = [&](std::string_view name, const std::string& value) {
    evidence += (evidence.empty() ? "" : ", ") + std::string(name) + ": " + value;
  };
  if (auto age = header(response, "Age"); age && *age != "0") note("Age", *age);
  for (std::string_view name : {"X-Cache", "X-Cache-Status", "CF-Cache-Status", "X-Proxy-Cache"}) {
    auto value = header(response, name);
    if (!value) continue;
    std::string upper = *value;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("HIT") != std::string::npos || upper.find("STALE") != std::string::npos) {
      note(name, *value);
    }
  }
  return evidence;
}

// What a cache that answered adds to a problem with the answer.
std::string staleCacheNote(const HttpResponse& response) {
  const std::string evidence = cacheEvidence(response);
  if (evidence.empty()) return {};
  return "; the answer comes from a cache in front of the server (" + evidence +
         "), which may still hold what the server had before the upload: purge it there";
}

// An answer other than 200, in words; `what` says what the name is for.
std::string statusInWords(const HttpResponse& response, const std::string& name) {
  const int status = response.Status;
  const std::string code = "HTTP " + std::to_string(status);
  std::string words;
  if (status >= 300 && status < 400) {
    const auto location = header(response, "Location");
    words = "the server answers with a redirect (" + code +
            (location ? " to " + *location : std::string()) +
            "); launchers never follow a redirect: serve the feed at this address itself, or "
            "build the launcher with the address the redirect names";
  } else if (status == 404 || status == 410) {
    words = "the server does not have it (" + code + ")";
    words += name == kFeedManifestName
                 ? ": upload the feed folder"
                 : ": latest.json names an executable that the server lacks; upload files/ "
                   "before latest.json";
  } else if (status == 401 || status == 403) {
    words = "the server refuses it (" + code +
            "); launchers send no credentials: make the feed "
            "readable by anyone";
  } else {
    words = "the server answers " + code + " instead of 200";
  }
  return withLauncherText(words + staleCacheNote(response), "更新源 " + code);
}

// A body sent with a content coding reaches the launcher as the coded bytes, which fail the
// manifest or digest checks.
std::optional<std::string> contentCodingProblem(const HttpResponse& response) {
  const auto coding = header(response, "Content-Encoding");
  if (!coding || coding->empty() || sameName(*coding, "identity")) return std::nullopt;
  return "the server sends it with the content coding \"" + *coding +
         "\" although the request asks for \"identity\": launchers take the body as sent, so the "
         "coded bytes fail their checks; turn compression off for the feed (nginx: gzip off and "
         "no gzip_static; a CDN: no automatic compression of .json and .exe)";
}

Result<HttpResponse> fetch(HttpClient& http, const std::string& url, const std::string& name) {
  const HttpHeaders headers{{"Accept-Encoding", "identity"}};
  const std::string address = url + name;
  auto response = http.get(address, headers, {});
  if (!response) {
    return fail(address + ": " + noAnswerInWords(response.error()) +
                "; a launcher's check fails the same way and keeps the release it has");
  }
  if (response->Status != 200) return fail(address + ": " + statusInWords(*response, name));
  if (auto coding = contentCodingProblem(*response)) return fail(address + ": " + *coding);
  return response;
}

// The body's first `limit` bytes, as the launcher reads a manifest.
Result<std::string> readPrefix(ByteSource& body, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    auto got = body.read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + filled, limit - filled));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

// The served latest.json against the one of the folder the server should serve.
Status compareWithFolder(const Config& config, const std::string& served,
                         const HttpResponse& response, const std::string& address,
                         const std::string& feedDir) {
  const std::string path = feedManifestPath(feedDir);
  auto local = readFilePrefix(path, kManifestLimit + 1);
  if (!local) return fail(local.error());
  if (*local == served) return {};
  auto offered = Decode(config, served);
  auto folder = Decode(config, *local);
  std::string words = address + ": the server sends another latest.json than " + path;
  if (offered && folder) {
    words += " (revision " + std::to_string(offered->Revision) + " served, revision " +
             std::to_string(folder->Revision) + " in the folder)";
  }
  const std::string evidence = cacheEvidence(response);
  if (!evidence.empty()) {
    return fail(words + ": a cache in front of the server answers (" + evidence +
                ") and still holds the old one; purge latest.json there, and serve it with a "
                "short max-age so that the next release reaches launchers soon");
  }
  return fail(words +
              ": upload the folder, or purge a cache in front of the server that still "
              "holds the old one");
}

// Reads the executable's body as saveBlob does, never more than Size + 1 bytes, into a scratch
// file, then applies the launcher's tests: the length, the digest, the image rules.
Status checkExecutable(const Release& release, const std::string& address, HttpResponse& response) {
  if (response.ContentLength && declaredLength(*response.ContentLength) != release.Size) {
    return fail(address + ": " +
                withLauncherText("the server declares Content-Length " + *response.ContentLength +
                                     ", the release names " + std::to_string(release.Size) +
                                     " bytes: the server holds another file under this name" +
                                     staleCacheNote(response),
                                 "更新源返回的文件大小不符"));
  }
  auto scratch = createScratchFile();
  if (!scratch) return fail(Error::prefixed("the tool's own temporary file: ", scratch.error()));
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kPiece);
  const std::uint64_t cap = static_cast<std::uint64_t>(release.Size) + 1;
  std::uint64_t received = 0;
  while (received < cap) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap - received));
    auto got = response.Body->read(std::span(buffer).first(want));
    if (!got) {
      return fail(address + ": after " + std::to_string(received) + " of " +
                  std::to_string(release.Size) + " bytes, " + noAnswerInWords(got.error()) +
                  "; a launcher's download fails the same way");
    }
    if (*got == 0) break;
    const auto piece = std::span(buffer).first(*got);
    if (auto put = (*scratch)->append(piece); !put) {
      return fail(Error::prefixed("the tool's own temporary file: ", put.error()));
    }
    hash.update(piece);
    received += *got;
  }
  if (received != static_cast<std::uint64_t>(release.Size)) {
    const std::string words =
        received < static_cast<std::uint64_t>(release.Size)
            ? "the server sends " + std::to_string(received) + " bytes, fewer than the " +
                  std::to_string(release.Size) +
                  " the release names: the file on the server is "
                  "cut short"
            : "the server sends more than the " + std::to_string(release.Size) +
                  " bytes the release names: another file lies under this name";
    return fail(address + ": " +
                withLauncherText(words + staleCacheNote(response), "下载长度不符"));
  }
  if (hexLower(hash.finish()) != release.SHA256) {
    return fail(address + ": " +
                withLauncherText("the server sends another file under this name: "
                                 "its SHA-256 is not the one the release names" +
                                     staleCacheNote(response),
                                 "文件哈希不符"));
  }
  if (auto image = inspectClientImage(**scratch); !image) {
    return fail(inEnglish(image.error(), address, kReports));
  }
  return {};
}

}  // namespace

Result<FeedFindings> checkLiveFeed(const Config& config, const std::string& url,
                                   const std::optional<std::string>& feedDir, HttpClient& http) {
  Config fetching = config;
  fetching.Feed = url;
  if (auto valid = Validate(fetching); !valid) {
    return fail("--url " + url + ": " +
                withLauncherText("a launcher refuses this feed address: a stable feed is an "
                                 "https address that ends in \"/\", without a query, a fragment "
                                 "or a user name",
                                 valid.error().text()));
  }
  FeedFindings found;
  if (url != config.Feed) {
    found.Lines += "note: launchers built with this configuration fetch " + config.Feed + ", not " +
                   url + "\n";
  }

  const std::string latest = url + std::string(kFeedManifestName);
  auto manifestAnswer = fetch(http, url, std::string(kFeedManifestName));
  if (!manifestAnswer) return fail(manifestAnswer.error());
  auto manifest = readPrefix(*manifestAnswer->Body, kManifestLimit + 1);
  manifestAnswer->Body.reset();
  if (!manifest) {
    return fail(latest + ": " + noAnswerInWords(manifest.error()) +
                "; a launcher's check fails the same way");
  }
  auto release = Decode(config, *manifest);
  if (!release) return fail(inEnglish(release.error(), latest, kReports));
  if (feedDir) {
    if (auto same = compareWithFolder(config, *manifest, *manifestAnswer, latest, *feedDir);
        !same) {
      return fail(same.error());
    }
  }
  found.Offered = *release;
  found.Lines +=
      latest + ": HTTP 200, " + std::to_string(manifest->size()) + " bytes, revision " +
      std::to_string(release->Revision) + ", version " + release->Version + ", signed and valid" +
      (feedDir ? ", the same bytes as " + feedManifestPath(*feedDir) : std::string()) + "\n";
  if (const std::string evidence = cacheEvidence(*manifestAnswer); !evidence.empty()) {
    found.Lines += "note: a cache in front of the server answered latest.json (" + evidence +
                   "): launchers see a new release only once that cache lets the old one go\n";
  }

  const std::string name = feedExecutableName(*release);
  auto executableAnswer = fetch(http, url, name);
  if (!executableAnswer) return fail(executableAnswer.error());
  if (auto checked = checkExecutable(*release, url + name, *executableAnswer); !checked) {
    return fail(checked.error());
  }
  found.Lines += url + name + ": HTTP 200, " + std::to_string(release->Size) +
                 " bytes, passes the executable checks\n";
  return found;
}

}  // namespace qolu::publish
