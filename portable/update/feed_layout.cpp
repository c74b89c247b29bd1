#include "portable/update/feed_layout.h"

namespace qolu {

std::string feedExecutableFileName(const Release& release) { return release.SHA256 + ".exe"; }

std::string feedExecutableName(const Release& release) {
  return std::string(kFeedFilesFolder) + "/" + feedExecutableFileName(release);
}

}  // namespace qolu
