// The acceptance test of a release executable.
#pragma once

#include <string>

#include "portable/core/error.h"
#include "portable/update/release.h"
#include "portable/win/file.h"

namespace qolu {

// No error means the file at `path` is exactly the release's executable: a regular file of Size
// bytes with the SHA256 digest, an x64 PE32+ executable image, not a DLL, not a launcher.
// Reads the whole file once; blocks.
[[nodiscard]] Status Verify(const std::string& path, const Release& release);

// The same test on a file already open for reading, read from its current position (the start,
// for a fresh handle). The file stays open.
[[nodiscard]] Status Verify(win::File& file, const Release& release);

// An executable that passed Verify, held by a handle that refuses write and delete sharing (the
// handle it was verified through, or one opened on the same file while that one still refused
// writers): while `Held` is open, the file at `Path` keeps the bytes that were hashed.
// Start it from `Path` before letting go of `Held`.
struct VerifiedExecutable {
  std::string Path;
  win::File Held;
};

// Opens `path` refusing writers (win::openLockedForReading) and verifies it through that handle.
// Errors are Verify's; an open that fails (missing file, a writer holding it) is returned
// unchanged.
[[nodiscard]] Result<VerifiedExecutable> VerifyForStart(const std::string& path,
                                                        const Release& release);

}  // namespace qolu
