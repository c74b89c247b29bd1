// The layout of the feed: its two resources, named relative to the feed, which is the base
// address a launcher fetches from (it ends in "/") or the folder the publisher tool writes and
// the server serves. The launcher's staging and the publisher tool's publish and check all name
// them here.
#pragma once

#include <string>
#include <string_view>

#include "portable/update/release.h"

namespace qolu {

// The signed manifest of the newest release.
inline constexpr std::string_view kFeedManifestName = "latest.json";
// The folder of the release executables.
inline constexpr std::string_view kFeedFilesFolder = "files";

// A release executable's file name within kFeedFilesFolder: its digest and ".exe".
[[nodiscard]] std::string feedExecutableFileName(const Release& release);
// "files/<digest>.exe": the executable's resource relative to the feed's address.
[[nodiscard]] std::string feedExecutableName(const Release& release);

}  // namespace qolu
