// The acceptance test of a release executable.
#pragma once

#include <string>

#include "portable/core/error.h"
#include "portable/update/release.h"

namespace qolu {

// No error means the file at `path` is exactly the release's executable: a regular file of Size
// bytes with the SHA256 digest, an x64 PE32+ executable image, not a DLL, not a launcher.
// Reads the whole file once; blocks.
[[nodiscard]] Status Verify(const std::string& path, const Release& release);

}  // namespace qolu
