// Launchers whose compiled-in public key no key generation makes: each one verifies a staged
// receipt at start and the feed's manifest in its update check with that key, refuses both, runs
// the seed and ends with the client's exit code. Every key gets a launcher process of its own, so
// a key that ended the process shows as a launcher that did not end as its client did.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/base64.h"
#include "portable/core/hex.h"
#include "tests/e2e/feed_launcher_fixture.h"
#include "tests/support/hostile_keys.h"
#include "tests/support/reliability_report.h"

namespace qolu::test {
namespace {

constexpr char kRefused[] = "发布签名未通过验证";
// Not a code that the launcher gives of its own, nor one that a crash or abort gives.
constexpr std::uint32_t kClientExitCode = 41;

std::string base64OfHex(const char* hex) {
  const auto bytes = decodeHex(hex);
  EXPECT_TRUE(bytes.has_value()) << hex;
  return encodeBase64(bytes.value_or(std::vector<std::uint8_t>{}));
}

using HostileKeyLauncherTest = FeedLauncherTest;

TEST_F(HostileKeyLauncherTest, EveryKeyFailsVerificationAndTheLauncherEndsAsItsClient) {
  test::ReliabilityReport report("hardening");
  const Release offered = release(28);
  publish(offered);
  int ended = 0;
  for (const test::HostileKey& key : test::kHostileKeys) {
    SCOPED_TRACE(key.Name);
    trustKey(base64OfHex(key.Hex));
    // Signed by the test key: under the hostile key its receipt is no candidate at start, and
    // the feed's manifest is refused by the update check.
    stage(offered);
    const std::string status = "本次启动 " + seed().Version + "。本次检查未完成。" + kRefused;
    const std::string statusFile = joinPath(store().Root, "update-status.txt");
    const auto run = start("\"--exit-when-file-contains=" + statusFile + "\" \"--text=" + status +
                           "\" --exit-code=" + std::to_string(kClientExitCode));
    ASSERT_TRUE(run) << run.error().text();
    if (run->ExitCode != kClientExitCode) ++ended;
    EXPECT_EQ(run->ExitCode, kClientExitCode) << "the launcher did not end as its client did";
    EXPECT_EQ(ranAs(), seedPath());
    EXPECT_EQ(statusText(), status);
  }
  report.write("launcher: " + std::to_string(std::size(test::kHostileKeys)) + " keys tried, " +
               std::to_string(ended) + " processes ended");
}

}  // namespace
}  // namespace qolu::test
