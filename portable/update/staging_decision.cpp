#include "portable/update/staging_decision.h"

namespace qolu {

StagingDecision decideStaging(const Config& config, const Release& offered,
                              std::uint32_t runningRevision) {
  if (!native(offered)) return StagingDecision::NotNative;
  if (offered.Revision <= runningRevision || offered.Revision <= config.Seed.Revision) {
    return StagingDecision::NotNewer;
  }
  return StagingDecision::Stage;
}

}  // namespace qolu
