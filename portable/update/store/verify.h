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

// An executable about to start that has passed every check of Verify but the digest, held as a
// VerifiedExecutable is. The digest is left for later so that it can be computed while the
// client's process is being created (suspended); nothing of the file may run before
// DigestMatches has accepted it.
struct HeldExecutable {
  std::string Path;
  win::File Held;
};

// Opens `path` refusing writers, and a reparse point itself rather than its target
// (win::openLockedRefusingLinks), and checks through that handle what Verify checks besides the
// digest: a regular file of Size bytes (a link gets "文件长度不符"), the image checks. Cheap: the
// image checks read the headers and the data section only. The handle is left at the file's
// start. Errors are Verify's; an open that fails (missing file, a writer holding it) is returned
// unchanged.
[[nodiscard]] Result<HeldExecutable> HoldForStart(const std::string& path, const Release& release);

// The rest of Verify for a file that HoldForStart accepted: its SHA-256 from the handle's
// position (the start) to the end against the release's digest, "文件哈希不符" when it differs.
// Reads the whole file; blocks. Moves the handle's position only.
[[nodiscard]] Status DigestMatches(win::File& held, const Release& release);

// HoldForStart and DigestMatches in turn: the executable verified, held for its start.
[[nodiscard]] Result<VerifiedExecutable> VerifyForStart(const std::string& path,
                                                        const Release& release);

}  // namespace qolu
