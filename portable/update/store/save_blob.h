// Streaming of a client executable into the store, and the installation of the seed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "portable/core/byte_source.h"
#include "portable/core/error.h"
#include "portable/update/store.h"
#include "portable/update/store/verify.h"
#include "portable/win/held_file.h"

namespace qolu {

// Copies at most Size + 1 bytes from `source` into a part file, requires exactly Size, verifies
// the part file, and installs it at Blob(release). Succeeds also when that fails but the target
// already verifies. The rename waits per `wait` while another process holds the part file or the
// target.
[[nodiscard]] Status saveBlob(const Store& store, const Release& release, ByteSource& source,
                              const win::HoldWait& wait = {});

// Makes sure of the cache root and the folder it lies in (secureCacheRoot: no links, no other
// user's, narrowed to the user), makes sure the seed's release executable is present and
// intact, and
// returns its path together with a handle that holds the verified bytes, for the seed's start:
// the one it was verified through (VerifyForStart), or for a seed written now, the one that
// atomicFileHeld hands over, so that a fresh seed is hashed once. A seed written now waits for a
// hold on its part file or its executable for up to kSeedHoldBudget.
[[nodiscard]] Result<VerifiedExecutable> PrepareSeed(const Store& store,
                                                     std::span<const std::uint8_t> seed);

// The last part of PrepareSeed, which a start runs apart from the others (secureCacheRoot, then
// HoldForStart and DigestMatches of the seed's executable), so that an intact seed's digest can be
// taken while its process is being created: when the executable was refused, the seed written
// again (its handle let go of first), or, when that fails, the executable that another launcher
// put in place meanwhile, verified. PrepareSeed's errors.
[[nodiscard]] Result<VerifiedExecutable> reinstallSeed(const Store& store,
                                                       std::span<const std::uint8_t> seed);

}  // namespace qolu
