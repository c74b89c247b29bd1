// Installation of the seed at every start: created when missing or damaged, left alone when
// intact, refused when the compiled-in bytes do not match the seed's record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/update/store/save_blob.h"
#include "portable/win/fault_injection.h"
#include "portable/win/file.h"
#include "portable/win/windows_error.h"
#include "tests/support/byte_text.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_fixture.h"
#include "tests/support/manifest_signer.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf8_path.h"

namespace qolu {
namespace {

using test::listNames;
using test::readFile;

std::vector<std::uint8_t> seedImage() { return test::clientImage("seed"); }

using test::textOf;

class PrepareSeedTest : public test::FileFixture {
 protected:
  PrepareSeedTest() {
    const std::string image = textOf(seed_);
    store_.Config.Seed.Size = static_cast<std::int64_t>(image.size());
    store_.Config.Seed.SHA256 = sha256Hex(image);
  }
  std::string seedPath() const { return store_.Blob(store_.Config.Seed); }

  std::vector<std::uint8_t> seed_ = seedImage();
  Store store_{dir_.file("QoluTolvoNative\\stable\\key"), test::testConfig(), nullptr};
};

TEST_F(PrepareSeedTest, CreatesTheCacheRootAndInstallsTheSeed) {
  const Result<VerifiedExecutable> path = PrepareSeed(store_, seed_);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(path->Path, seedPath());
  EXPECT_EQ(readFile(path->Path), textOf(seed_));
  EXPECT_EQ(listNames(store_.Root), std::vector<std::string>{store_.Config.Seed.SHA256 + ".exe"});
}

TEST_F(PrepareSeedTest, LeavesAnIntactSeedAlone) {
  ASSERT_TRUE(PrepareSeed(store_, seed_));
  // An old time stamp that any rewrite would replace.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(test::pathFromUtf8(seedPath()), old);
  const std::int64_t before = win::pathInfo(seedPath())->ModifiedUnixSeconds;

  win::faults::failOperation(0);
  const Result<VerifiedExecutable> path = PrepareSeed(store_, seed_);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(path->Path, seedPath());
  EXPECT_EQ(win::faults::operationCount(), 1u);  // the root's creation only: nothing written
  EXPECT_EQ(win::pathInfo(seedPath())->ModifiedUnixSeconds, before);
}

TEST_F(PrepareSeedTest, WritesAMissingOrDamagedSeedAgain) {
  struct Case {
    const char* name;
    bool present;
    std::string content;
  };
  std::string changed = textOf(seed_);
  changed[changed.size() / 2] ^= 0x10;
  const Case kCases[] = {
      {"missing", false, ""},
      {"one byte changed", true, changed},
      {"truncated", true, changed.substr(0, 100)},
      {"empty", true, ""},
  };
  ASSERT_TRUE(win::createDirectories(store_.Root));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.present) {
      ASSERT_TRUE(test::writeFile(seedPath(), c.content));
    } else {
      static_cast<void>(win::removeFile(seedPath()));
    }
    const Result<VerifiedExecutable> path = PrepareSeed(store_, seed_);
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(readFile(seedPath()), textOf(seed_));
    EXPECT_EQ(listNames(store_.Root).size(), 1u);
  }
}

TEST_F(PrepareSeedTest, SeedBytesThatDoNotMatchTheRecordGiveSaveBlobsError) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  std::vector<std::uint8_t> changed = seed_;
  changed[200] ^= 0x01;
  std::vector<std::uint8_t> longer = seed_;
  longer.push_back(0);
  const Case kCases[] = {
      {"one byte longer", longer, "下载长度不符"},
      {"one byte shorter", std::vector<std::uint8_t>(seed_.begin(), seed_.end() - 1),
       "下载长度不符"},
      {"one byte changed", changed, "文件哈希不符"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<VerifiedExecutable> path = PrepareSeed(store_, c.bytes);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().text(), c.message);
    EXPECT_TRUE(listNames(store_.Root).empty());
  }
}

TEST_F(PrepareSeedTest, ALauncherImageAsTheSeedIsRefused) {
  const std::vector<std::uint8_t> launcher = test::launcherImage("seed");
  store_.Config.Seed.Size = static_cast<std::int64_t>(launcher.size());
  store_.Config.Seed.SHA256 = sha256Hex(textOf(launcher));
  const Result<VerifiedExecutable> path = PrepareSeed(store_, launcher);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().text(), "升级文件必须为原生业务程序，不能是启动器");
  EXPECT_TRUE(listNames(store_.Root).empty());
}

TEST_F(PrepareSeedTest, ACacheRootThatCannotBeCreatedIsReturnedUnchanged) {
  ASSERT_TRUE(win::createDirectories(dir_.file("QoluTolvoNative")));
  ASSERT_TRUE(test::writeFile(dir_.file("QoluTolvoNative\\stable"), "a file in the way"));
  const Result<VerifiedExecutable> path = PrepareSeed(store_, seed_);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().windowsCode(), win::kErrorAlreadyExists);
  EXPECT_EQ(path.error().text(), win::windowsMessage(win::kErrorAlreadyExists));
}

// A damaged seed that is running cannot be replaced: the rename's error, and no path.
TEST_F(PrepareSeedTest, ADamagedSeedInUseGivesTheRenameError) {
  ASSERT_TRUE(win::createDirectories(store_.Root));
  ASSERT_TRUE(test::writeFile(seedPath(), textOf(seed_).substr(1)));
  auto running = win::openForReading(seedPath());
  ASSERT_TRUE(running);
  const Result<VerifiedExecutable> path = PrepareSeed(store_, seed_);
  ASSERT_FALSE(path);
  EXPECT_TRUE(win::isAccessDenied(path.error()));
  EXPECT_EQ(listNames(store_.Root).size(), 1u);
}

}  // namespace
}  // namespace qolu
