// Whether the feed's release is one to stage at all, before the cache root is looked at: the
// first test of Stage, and what the publisher tool reports that a launcher would do.
#pragma once

#include <cstdint>

#include "portable/update/release.h"

namespace qolu {

enum class StagingDecision {
  Stage,      // a native build above the running release and the seed
  NotNative,  // its version names no native build, which no launcher stages
  NotNewer,   // at or below the running revision or the seed's
};

// The decision for `offered` in a launcher with `config` that runs `runningRevision`; the tests
// are made in this order, revisions compared unsigned.
[[nodiscard]] StagingDecision decideStaging(const Config& config, const Release& offered,
                                            std::uint32_t runningRevision);

}  // namespace qolu
