// A launcher build cannot pass for a client: its image carries the toolchain build-information
// record. The clients carry none and are accepted.
#include <gtest/gtest.h>

#include "portable/core/sha256.h"
#include "portable/update/release.h"
#include "portable/update/store/verify.h"
#include "tests/e2e/launcher_fixture.h"
#include "tests/support/file_contents.h"

namespace qolu::test {
namespace {

// The release record that matches a file's size and digest, as a publisher would sign it.
Release releaseOf(const std::string& path) {
  const std::string bytes = test::readFile(path).value_or("");
  Release release;
  release.Product = std::string(kProductId);
  release.Platform = std::string(kPlatform);
  release.Channel = std::string(kStableChannel);
  release.Revision = 27;
  release.Version = "1.4.1-native.27";
  release.Size = static_cast<std::int64_t>(bytes.size());
  release.SHA256 = sha256Hex(bytes);
  return release;
}

TEST(LauncherImage, LauncherBuildsAreRefusedAsClients) {
  for (const char* name : {"QoluTolvo.exe", "e2e-good.exe"}) {
    SCOPED_TRACE(name);
    const std::string path = besideTests(name);
    const Status verified = Verify(path, releaseOf(path));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().text(), "升级文件必须为原生业务程序，不能是启动器");
  }
}

TEST(LauncherImage, ClientBuildsAreAccepted) {
  for (const char* name : {"demo-client.exe", "seed-client.exe"}) {
    SCOPED_TRACE(name);
    const std::string path = besideTests(name);
    const Status verified = Verify(path, releaseOf(path));
    EXPECT_TRUE(verified) << verified.error().text();
  }
}

}  // namespace
}  // namespace qolu::test
