// Streaming a client executable into the store: the length rule, the verification of the part
// file, and the target that is already in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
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

namespace qolu {
namespace {

using test::listNames;
using test::readFile;

using test::textOf;

// The release record of an image, as the feed would describe it.
Release describe(const std::string& image) {
  Release release = test::testRelease();
  release.Size = static_cast<std::int64_t>(image.size());
  release.SHA256 = sha256Hex(image);
  return release;
}

// Hands out `bytes` in small, uneven pieces, then `extra` more bytes of 'x' (unbounded when
// `endless`), then ends or fails; counts every byte it gives away.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  CountingSource& endless() {
    endless_ = true;
    return *this;
  }
  CountingSource& failingAtEnd(Error error) {
    failure_ = std::move(error);
    return *this;
  }

  [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const std::size_t piece = std::min<std::size_t>(buffer.size(), 1000 + taken_ % 7);
    std::size_t given = 0;
    while (given < piece && (taken_ < bytes_.size() || endless_)) {
      buffer[given++] = taken_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[taken_]) : 'x';
      ++taken_;
    }
    if (given == 0 && failure_) return fail(*failure_);
    return given;
  }
  [[nodiscard]] std::uint64_t taken() const { return taken_; }

 private:
  std::string bytes_;
  bool endless_ = false;
  std::optional<Error> failure_;
  std::uint64_t taken_ = 0;
};

class SaveBlobTest : public test::FileFixture {
 protected:
  std::string target() const { return store_.Blob(release_); }
  std::vector<std::string> onlyTarget() const { return {release_.SHA256 + ".exe"}; }

  Store store_{dir_.path(), test::testConfig(), nullptr};
  std::string image_ = textOf(test::clientImage("save"));
  Release release_ = describe(image_);
};

TEST_F(SaveBlobTest, StoresExactlySizeBytesThatVerify) {
  CountingSource source(image_);
  const Status saved = saveBlob(store_, release_, source);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(readFile(target()), image_);
  EXPECT_EQ(source.taken(), image_.size());
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

TEST_F(SaveBlobTest, RefusesAnyOtherLengthWithoutTakingMoreThanOneExtraByte) {
  struct Case {
    const char* name;
    std::string bytes;
    bool endless;
    std::uint64_t taken;
  };
  const std::uint64_t size = image_.size();
  const Case kCases[] = {
      {"one byte more", image_ + "x", false, size + 1},
      {"many bytes more", image_ + std::string(100000, 'x'), false, size + 1},
      {"a source without end", image_, true, size + 1},
      {"one byte fewer", image_.substr(0, image_.size() - 1), false, size - 1},
      {"nothing at all", "", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CountingSource source(c.bytes);
    if (c.endless) source.endless();
    const Status saved = saveBlob(store_, release_, source);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "下载长度不符");
    EXPECT_EQ(source.taken(), c.taken);
    EXPECT_TRUE(listNames(dir_.path()).empty());
  }
}

TEST_F(SaveBlobTest, TheVerificationOfThePartFileDecides) {
  struct Case {
    const char* name;
    std::string bytes;
    Release release;
    const char* message;
  };
  std::string changed = image_;
  changed.back() ^= 0x01;
  const std::string launcher = textOf(test::launcherImage("save"));
  const Case kCases[] = {
      {"one byte changed", changed, release_, "文件哈希不符"},
      {"a launcher offered as the client", launcher, describe(launcher),
       "升级文件必须为原生业务程序，不能是启动器"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CountingSource source(c.bytes);
    const Status saved = saveBlob(store_, c.release, source);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), c.message);
    EXPECT_TRUE(listNames(dir_.path()).empty());
  }
}

TEST_F(SaveBlobTest, ASourceErrorIsReturnedUnchanged) {
  CountingSource source(image_.substr(0, 100));
  source.failingAtEnd(Error::windows(win::kErrorWinHttpTimeout, "The operation timed out"));
  const Status saved = saveBlob(store_, release_, source);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "The operation timed out");
  EXPECT_EQ(saved.error().windowsCode(), win::kErrorWinHttpTimeout);
  EXPECT_TRUE(listNames(dir_.path()).empty());
}

// A running client holds its executable open, so it cannot be replaced; when it is already the
// right executable, there is nothing to do.
TEST_F(SaveBlobTest, SucceedsWhenTheTargetInUseAlreadyVerifies) {
  ASSERT_TRUE(test::writeFile(target(), image_));
  auto running = win::openForReading(target());
  ASSERT_TRUE(running);
  CountingSource intact(image_);
  EXPECT_TRUE(saveBlob(store_, release_, intact));
  CountingSource tooShort(image_.substr(1));
  EXPECT_TRUE(saveBlob(store_, release_, tooShort));
  EXPECT_EQ(readFile(target()), image_);
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

TEST_F(SaveBlobTest, AFailureLeavesADamagedTargetAsItWasAndReportsItsOwnError) {
  std::string damaged = image_;
  damaged[0] = 'Z';
  ASSERT_TRUE(test::writeFile(target(), damaged));

  CountingSource tooShort(image_.substr(1));
  Status saved = saveBlob(store_, release_, tooShort);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "下载长度不符");  // not the target's "文件哈希不符"
  EXPECT_EQ(readFile(target()), damaged);

  auto running = win::openForReading(target());
  ASSERT_TRUE(running);
  CountingSource intact(image_);
  saved = saveBlob(store_, release_, intact);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(win::isAccessDenied(saved.error()));  // the rename's error
  EXPECT_EQ(saved.error().text(), win::windowsMessage(win::kErrorAccessDenied));
  EXPECT_EQ(readFile(target()), damaged);
  EXPECT_EQ(listNames(dir_.path()), onlyTarget());
}

// A fault in any file operation (creation, one of the writes, flush, close, rename) fails the
// call with that fault and leaves neither a target nor a part file; a fault in the last one, the
// deletion of the name the rename already took, goes unseen.
TEST_F(SaveBlobTest, AFaultInAnyFileOperationLeavesNoFile) {
  win::faults::failOperation(0);
  CountingSource counted(image_);
  ASSERT_TRUE(saveBlob(store_, release_, counted));
  const std::uint64_t operations = win::faults::operationCount();
  ASSERT_GE(operations, 6u);
  ASSERT_TRUE(win::removeFile(target()));

  for (std::uint64_t n = 1; n <= operations; ++n) {
    SCOPED_TRACE(n);
    CountingSource source(image_);
    win::faults::failOperation(n);
    const Status saved = saveBlob(store_, release_, source);
    win::faults::failOperation(0);
    if (n == operations) {
      EXPECT_TRUE(saved);
      ASSERT_TRUE(win::removeFile(target()));
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().windowsCode(), win::kErrorWriteFault);
      EXPECT_EQ(saved.error().text(), win::windowsMessage(win::kErrorWriteFault));
    }
    EXPECT_TRUE(listNames(dir_.path()).empty());
  }
}

}  // namespace
}  // namespace qolu
