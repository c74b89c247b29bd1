// The acceptance test of a release executable, on real files: length, digest, then the image.
#include "portable/update/store/verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "portable/core/sha256.h"
#include "portable/win/file.h"
#include "tests/support/byte_text.h"
#include "tests/support/expect_status.h"
#include "tests/support/file_contents.h"
#include "tests/support/pe_builder.h"
#include "tests/support/sample_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf8_path.h"

namespace qolu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::buildPe;
using test::PeShape;

constexpr std::size_t kMiB = 1 << 20;

using test::textOf;

// The release that describes exactly these bytes.
Release releaseOf(const Bytes& image) {
  Release release = test::sampleRelease();
  release.Size = static_cast<std::int64_t>(image.size());
  release.SHA256 = sha256Hex(textOf(image));
  return release;
}

Bytes withLastByte(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}
Bytes withoutLastByte(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}
Bytes withByteChanged(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

Bytes withSpec(void (*change)(PeShape&)) {
  PeShape shape;
  change(shape);
  return buildPe(shape);
}

class VerifyTest : public ::testing::Test {
 protected:
  // A path named as a release executable is: 64 hexadecimal digits and ".exe".
  std::string blobPath(const Release& release) const { return dir_.file(release.SHA256 + ".exe"); }

  test::TempDir dir_;
};

TEST_F(VerifyTest, TheFirstFailingStepDecides) {
  struct Case {
    const char* name;
    Bytes file;           // what lies on disk
    Bytes described;      // what the release describes
    const char* message;  // "" when accepted
  };
  const Bytes client = test::clientImage("verify");
  const Bytes large = test::clientImage("large", 5 * kMiB + 3);
  const Case kCases[] = {
      {"the client", client, client, ""},
      {"one byte longer", withLastByte(client), client, "文件长度不符"},
      {"one byte shorter", withoutLastByte(client), client, "文件长度不符"},
      {"one byte changed", withByteChanged(client, 0x650), client, "文件哈希不符"},
      {"a large client", large, large, ""},
      {"a large client with its last byte changed", withByteChanged(large, large.size() - 1), large,
       "文件哈希不符"},
      {"not a PE image", test::bytesOf(std::string(256, 'x')), test::bytesOf(std::string(256, 'x')),
       "PE: the MZ signature is missing"},
      {"an x86 executable",
       withSpec([](PeShape& s) {
         s.Machine = 0x014C, s.Characteristics = 0x0102, s.OptionalHeaderMagic = 0x10B;
       }),
       {},
       "需要 x64 Windows 客户端"},
      {"an AMD64 DLL",
       withSpec([](PeShape& s) { s.Characteristics |= 0x2000; }),
       {},
       "升级文件必须为可执行程序"},
      {"without the executable-image flag",
       withSpec([](PeShape& s) { s.Characteristics = 0x0020; }),
       {},
       "升级文件必须为可执行程序"},
      {"a PE32 optional header",
       withSpec([](PeShape& s) { s.OptionalHeaderMagic = 0x10B; }),
       {},
       "需要 PE32+ 可执行文件"},
      {"a launcher build",
       test::launcherImage("verify"),
       {},
       "升级文件必须为原生业务程序，不能是启动器"},
      {"a large launcher build",
       test::launcherImage("verify", 3 * kMiB),
       {},
       "升级文件必须为原生业务程序，不能是启动器"},
      {"the marker only at unaligned addresses",
       withSpec([](PeShape& s) {
         Bytes data = test::placedAt(8, test::buildInfoRecord(), 256);
         const Bytes record = test::buildInfoRecord();
         std::copy(record.begin(), record.end(), data.begin() + 0x84);
         s.Sections[2].Data = data;
       }),
       {},
       ""},
      {"an empty toolchain version",
       withSpec([](PeShape& s) { s.Sections[2].Data = test::buildInfoRecord("", "mod"); }),
       {},
       ""},
      {"no section matching the data-section rule",
       withSpec([](PeShape& s) {
         s.Sections[2].Data = test::buildInfoRecord();
         s.Sections[2].Characteristics = 0xC0000040 | 0x20000000;  // executable as well
       }),
       {},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Release release = releaseOf(c.described.empty() ? c.file : c.described);
    const std::string path = blobPath(release);
    ASSERT_TRUE(test::writeFile(path, textOf(c.file)));

    test::expectStatus(Verify(path, release), c.message);
    // Verify has closed the file: a file still open (without delete sharing) cannot be deleted.
    EXPECT_TRUE(win::removeFile(path).has_value());
  }
}

TEST_F(VerifyTest, ADirectoryNamedLikeTheExecutableHasTheWrongLength) {
  const Release release = releaseOf(test::clientImage());
  const std::string path = blobPath(release);
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directory(test::pathFromUtf8(path), error))
      << error.message();

  test::expectStatus(Verify(path, release), "文件长度不符");
  EXPECT_TRUE(std::filesystem::remove(test::pathFromUtf8(path), error)) << error.message();
}

TEST_F(VerifyTest, AFileThatCannotBeOpenedGivesThePlatformsError) {
  const Release release = releaseOf(test::clientImage());
  const std::string path = blobPath(release);
  const Result<win::File> opened = win::openForReading(path);
  ASSERT_FALSE(opened.has_value());

  const Status verified = Verify(path, release);
  ASSERT_FALSE(verified.has_value());
  EXPECT_EQ(verified.error().text(), opened.error().text());
  EXPECT_TRUE(win::isFileNotFound(verified.error()));
}

TEST_F(VerifyTest, ANegativeSizeMatchesNoFile) {
  const Bytes client = test::clientImage();
  Release release = releaseOf(client);
  release.Size = -static_cast<std::int64_t>(client.size());
  const std::string path = blobPath(release);
  ASSERT_TRUE(test::writeFile(path, textOf(client)));

  test::expectStatus(Verify(path, release), "文件长度不符");
}

TEST_F(VerifyTest, ReadsAFileThatItsWriterStillHoldsOpen) {
  const Bytes client = test::clientImage("held");
  const Release release = releaseOf(client);
  const std::string path = dir_.file(".qolu-12345.part");
  Result<win::File> part = win::createExclusive(path);
  ASSERT_TRUE(part.has_value()) << part.error().text();
  ASSERT_TRUE(part->writeAll(client).has_value());

  test::expectStatus(Verify(path, release), "");
  ASSERT_TRUE(part->close().has_value());
}

}  // namespace
}  // namespace qolu
