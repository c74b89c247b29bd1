// The file services that need nothing of the platform beyond openInput.
#include "tools/publisher_files.h"

#include <cstdio>

#include "portable/update/feed_layout.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace qolu::publish {

Result<std::string> readFilePrefix(const std::string& path, std::size_t limit) {
  auto input = openInput(path);
  if (!input) return fail(input.error());
  if (!(*input)->regular()) return fail(path + ": not a regular file");
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = (*input)->readAt(
        filled,
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + filled, bytes.size() - filled));
    if (!got) return fail(Error::prefixed(path + ": ", got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

Result<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  auto bytes = readFilePrefix(path, limit + 1);
  if (bytes && bytes->size() > limit) {
    return fail(path + ": larger than " + std::to_string(limit) + " bytes");
  }
  return bytes;
}

Result<std::string> readStandardInput(std::size_t limit) {
#ifdef _WIN32
  // Text mode would turn CR LF into LF and stop at a Ctrl-Z; the key file's parser takes both
  // line ends itself.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::string bytes(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, stdin);
    if (got == 0) break;
    filled += got;
  }
  if (std::ferror(stdin)) return fail("cannot read standard input");
  if (filled > limit)
    return fail("standard input holds more than " + std::to_string(limit) + " bytes");
  bytes.resize(filled);
  return bytes;
}

std::string feedManifestPath(const std::string& feedDir) {
  return joinFilePath(feedDir, std::string(kFeedManifestName));
}

std::string feedFilesPath(const std::string& feedDir) {
  return joinFilePath(feedDir, std::string(kFeedFilesFolder));
}

std::string feedExecutablePath(const std::string& feedDir, const Release& release) {
  return joinFilePath(feedFilesPath(feedDir), feedExecutableFileName(release));
}

}  // namespace qolu::publish
