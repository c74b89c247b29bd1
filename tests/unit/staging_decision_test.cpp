#include "portable/update/staging_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qolu {
namespace {

TEST(StagingDecision, OnlyANativeBuildAboveTheRunningReleaseAndTheSeedIsStaged) {
  struct Case {
    std::string name;
    std::string version;
    std::uint32_t offered;
    std::uint32_t running;
    StagingDecision decision;
  };
  // The seed is revision 26 throughout.
  const Case kCases[] = {
      {"above both", "1.5.0-native.28", 28, 27, StagingDecision::Stage},
      {"the seed runs", "1.5.0-native.27", 27, 26, StagingDecision::Stage},
      {"the running release itself", "1.5.0-native.27", 27, 27, StagingDecision::NotNewer},
      {"below the running release", "1.5.0-native.27", 27, 28, StagingDecision::NotNewer},
      {"the seed's revision", "1.5.0-native.26", 26, 26, StagingDecision::NotNewer},
      // A running revision below the seed's cannot come about; the seed still bounds it.
      {"below the seed above what runs", "1.5.0-native.25", 25, 20, StagingDecision::NotNewer},
      {"unsigned comparison", "1.5.0-native.x", 4294967295u, 26, StagingDecision::Stage},
      {"not native, also not newer", "1.5.0", 20, 26, StagingDecision::NotNative},
      {"not native above both", "1.5.0-native.", 30, 27, StagingDecision::NotNative},
  };
  Config config;
  config.Seed.Revision = 26;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Release offered;
    offered.Version = c.version;
    offered.Revision = c.offered;
    EXPECT_EQ(decideStaging(config, offered, c.running), c.decision);
  }
}

}  // namespace
}  // namespace qolu
