// The launcher installs its seed in the cache root and runs it from there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/e2e/launcher_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8_path.h"

namespace qolu::test {
namespace {

// The names in a cache root other than the update check's lock and status files, which every
// run leaves beside the seed.
std::vector<std::string> installedNames(const std::string& root) {
  std::vector<std::string> names = test::listNames(root);
  std::erase_if(names, [](const std::string& name) {
    return name == "update.lock" || name == "update-status.txt";
  });
  return names;
}

class LaunchTest : public LauncherTest {
 protected:
  // Starts the good launcher with no arguments and checks that its seed ran from the cache.
  void startAndExpectSeedRun() {
    const auto run = launch(launcherBuild("good"), "");
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->ExitCode, 0u);
    EXPECT_FALSE(test::findMessageBoxCall(run->Trace).has_value());
    const auto record = clientRecord();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Args, std::vector<std::string>{seedPathOf("good.json")});
  }

  [[nodiscard]] std::string seedBytes() const {
    return test::readFile(besideTests("seed-client.exe")).value_or("<missing>");
  }
};

TEST_F(LaunchTest, InstallsTheSeedInTheCacheRootAndRunsItFromThere) {
  startAndExpectSeedRun();
  // The folder is named after the channel and the first 16 hex digits of SHA-256 over the key
  // text of the document (the demo key).
  const std::string root = localAppData() + "\\QoluTolvoNative\\stable-ea8394787b4ce899";
  EXPECT_EQ(cacheRootOf("good.json"), root);
  EXPECT_EQ(test::readFile(seedPathOf("good.json")), seedBytes());
  // Nothing else is left in the cache root but the build's record of use, which names the seed's
  // revision and digest: no part file of the installation.
  const auto seedName = seedPathOf("good.json").substr(root.size() + 1);
  const std::string record = "seed-0000000026-" + seedName.substr(0, 64) + ".used";
  EXPECT_EQ(installedNames(root), (std::vector<std::string>{seedName, record}));
}

TEST_F(LaunchTest, SecondStartLeavesAnIntactSeedAlone) {
  startAndExpectSeedRun();
  const auto seed = test::pathFromUtf8(seedPathOf("good.json"));
  // An old modification time shows whether the file is written again.
  // Whole seconds, which every file system stores exactly.
  const auto old = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  std::filesystem::last_write_time(seed, old);
  startAndExpectSeedRun();
  EXPECT_EQ(std::filesystem::last_write_time(seed), old);
  EXPECT_EQ(test::readFile(seedPathOf("good.json")), seedBytes());
}

TEST_F(LaunchTest, DamagedOrMissingSeedIsWrittenAgain) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
  };
  const Case kCases[] = {
      {"one byte changed",
       [](const std::string& path) {
         std::string bytes = test::readFile(path).value();
         bytes[bytes.size() / 2] ^= 0x5A;
         ASSERT_TRUE(test::writeFile(path, bytes));
       }},
      {"cut short",
       [](const std::string& path) {
         const std::string bytes = test::readFile(path).value();
         ASSERT_TRUE(test::writeFile(path, bytes.substr(0, bytes.size() - 1)));
       }},
      {"deleted",
       [](const std::string& path) { std::filesystem::remove(test::pathFromUtf8(path)); }},
  };
  startAndExpectSeedRun();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.damage(seedPathOf("good.json"));
    ASSERT_NE(test::readFile(seedPathOf("good.json")), seedBytes());
    startAndExpectSeedRun();
    EXPECT_EQ(test::readFile(seedPathOf("good.json")), seedBytes());
  }
}

TEST_F(LaunchTest, TemporaryFolderOutsideTheCacheRootIsAccepted) {
  struct Case {
    const char* name;
    std::string temp;
  };
  const Case kCases[] = {
      {"another drive", "Q:\\Temp"},
      {"the root of another drive", "Q:\\"},
      {"a sibling of the cache folder", localAppData() + "\\QoluTolvoTemp"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto run = launch(launcherBuild("good"), "", {{"TEMP", c.temp}, {"TMP", c.temp}});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->ExitCode, 0u);
    EXPECT_FALSE(test::findMessageBoxCall(run->Trace).has_value());
  }
}

TEST_F(LaunchTest, BuildsWithTheSameKeyAndChannelShareOneCacheRoot) {
  startAndExpectSeedRun();
  // The default build embeds the demo client beside a document with the same key and channel.
  const auto demo = launch(besideTests("QoluTolvo.exe"), "hello");
  ASSERT_TRUE(demo) << demo.error().text();
  EXPECT_EQ(demo->ExitCode, 0u);
  EXPECT_EQ(demo->Output.substr(0, demo->Output.find('\n')), "qolu-demo-client 1.0.0-native.1\r");
  const std::string root = cacheRootOf("good.json");
  // Two seeds, each with its build's record of use.
  EXPECT_EQ(installedNames(root).size(), 4u);
}

TEST_F(LaunchTest, BuildWithAnotherKeyUsesAnotherCacheRoot) {
  startAndExpectSeedRun();
  const auto run = launch(launcherBuild("other-key"), "");
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->ExitCode, 0u);
  const std::string otherRoot = localAppData() + "\\QoluTolvoNative\\stable-183a30bb597fe8e4";
  EXPECT_EQ(cacheRootOf("other-key.json"), otherRoot);
  ASSERT_TRUE(clientRecord().has_value());
  EXPECT_EQ(clientRecord()->Args, std::vector<std::string>{seedPathOf("other-key.json")});
  // Each root holds only its own build's seed and record of use.
  EXPECT_EQ(installedNames(otherRoot).size(), 2u);
  EXPECT_EQ(installedNames(cacheRootOf("good.json")).size(), 2u);
}

}  // namespace
}  // namespace qolu::test
